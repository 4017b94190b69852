#pragma once

// The directory of stored files. Names are generated here and checked on every use, so no request can
// reach a path outside the directory.

#include <filesystem>
#include <optional>
#include <string>

namespace refserver {

class FileStore {
  public:
    explicit FileStore(std::filesystem::path directory);

    // Creates the directory and removes temporary files left by an interrupted write.
    bool prepare(std::string& error);

    // Writes the bytes under a new name (atomically: temporary file, then rename); nothing on failure.
    std::optional<std::string> save(const std::string& bytes);
    std::optional<std::string> read(const std::string& name) const;
    bool exists(const std::string& name) const;
    void remove(const std::string& name);
    // Path of a stored file for serving; nothing for a malformed name.
    std::optional<std::filesystem::path> pathOf(const std::string& name) const;

    const std::filesystem::path& directory() const { return directory_; }

  private:
    std::filesystem::path directory_;
};

}  // namespace refserver
