#pragma once

// The directory of stored files. Names are generated here and checked on every use, so no request can
// reach a path outside the directory.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace refserver {

class FileStore {
  public:
    explicit FileStore(std::filesystem::path directory);

    // Creates the directory and removes temporary files that interrupted writes left behind: only stale
    // ones, since other processes sharing the directory may be writing theirs right now.
    bool prepare(std::string& error);

    // Writes the bytes under a new name (atomically: a temporary file named after this writer, then a
    // rename); nothing on failure.
    std::optional<std::string> save(const std::string& bytes);
    std::optional<std::string> read(const std::string& name) const;
    bool exists(const std::string& name) const;
    void remove(const std::string& name);
    // Names of the stored files (not temporary ones) last written before `before`.
    std::vector<std::string> namesWrittenBefore(std::filesystem::file_time_type before) const;
    // Path of a stored file for serving; nothing for a malformed name.
    std::optional<std::filesystem::path> pathOf(const std::string& name) const;

    const std::filesystem::path& directory() const { return directory_; }

    // A temporary file untouched for this long belongs to a write that will never finish.
    static constexpr std::chrono::minutes kStaleTemporary{10};

  private:
    std::filesystem::path directory_;
    std::string writer_;  // this process and instance, part of every temporary name
};

}  // namespace refserver
