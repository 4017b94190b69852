#pragma once

// Storage the application keeps between runs: user defaults (the standard store and app-group
// suites), the keychain, the documents and caches directories, and the read-only bundle.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

class Clock;

// A store of property-list values by key. Values are JSON values: booleans, integers, doubles,
// strings, arrays and dictionaries. Writes stay in memory until synchronize() writes them to disk.
class UserDefaults {
  public:
    virtual ~UserDefaults() = default;

    virtual std::optional<nlohmann::json> objectForKey(const std::string& key) const = 0;
    virtual void setObject(const std::string& key, nlohmann::json value) = 0;
    virtual void removeObject(const std::string& key) = 0;
    // Writes the store to disk atomically; false when it could not.
    virtual bool synchronize() = 0;

    // Typed reads with the platform's conversions: numbers and "true"/"YES"/"1" texts read as
    // booleans, numeric texts as numbers; anything else reads as false / 0.
    bool boolForKey(const std::string& key) const;
    long long integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    // The text stored under `key`; nullopt when absent or not a text.
    std::optional<std::string> stringForKey(const std::string& key) const;

    void setBool(const std::string& key, bool value) { setObject(key, value); }
    void setInteger(const std::string& key, long long value) { setObject(key, value); }
    void setDouble(const std::string& key, double value) { setObject(key, value); }
    void setString(const std::string& key, const std::string& value) { setObject(key, value); }
};

// Defaults kept in memory and, when given a path, in a JSON file written atomically (a temporary
// file of its own, synced to disk, renamed over the file). Any thread may read, write and
// synchronize; one synchronize writes at a time, each with the values current when it starts, so
// the file always ends with the latest values. A failed write is reported on the console (and by
// the result). A file that cannot be read as a store is set aside under another name with a console
// line (setAsideDamagedFile, stamped by `clock`, else by the installed services' clock), and the
// store starts empty.
class FileUserDefaults final : public UserDefaults {
  public:
    explicit FileUserDefaults(std::optional<std::filesystem::path> file = std::nullopt,
                              std::shared_ptr<const Clock> clock = nullptr);

    std::optional<nlohmann::json> objectForKey(const std::string& key) const override;
    void setObject(const std::string& key, nlohmann::json value) override;
    void removeObject(const std::string& key) override;
    bool synchronize() override;

    const std::optional<std::filesystem::path>& file() const { return file_; }

  private:
    std::optional<std::filesystem::path> file_;
    std::mutex writeMutex_;  // one synchronize at a time; taken before mutex_
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
};

// Text items by service and key, kept apart from the application's data so that wiping the
// application's data keeps them.
class Keychain {
  public:
    virtual ~Keychain() = default;
    virtual std::optional<std::string> read(const std::string& service, const std::string& key) const = 0;
    virtual bool write(const std::string& service, const std::string& key, const std::string& value) = 0;
    virtual bool remove(const std::string& service, const std::string& key) = 0;
};

// The keychain in a directory of its own (mode 0700), one file per service (mode 0600).
class FileKeychain final : public Keychain {
  public:
    explicit FileKeychain(std::filesystem::path directory);

    std::optional<std::string> read(const std::string& service, const std::string& key) const override;
    bool write(const std::string& service, const std::string& key, const std::string& value) override;
    bool remove(const std::string& service, const std::string& key) override;

  private:
    std::filesystem::path fileFor(const std::string& service) const;
    nlohmann::json load(const std::string& service) const;
    bool store(const std::string& service, const nlohmann::json& items);

    std::filesystem::path directory_;
    mutable std::mutex mutex_;
};

// The read-only application bundle: resources by name and per-language folders.
class Bundle {
  public:
    explicit Bundle(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    // The path of a resource, nullopt when absent. Names are relative to the bundle: an absolute name
    // or one with a ".." part is refused.
    std::optional<std::filesystem::path> pathForResource(const std::string& name) const;
    std::optional<std::string> readResource(const std::string& name) const;
    // A resource parsed as JSON; nullopt when absent or unreadable.
    std::optional<nlohmann::json> jsonResource(const std::string& name) const;
    // A per-language folder ("en.lproj" for "en"), as a bundle of its own; nullopt when absent.
    std::optional<Bundle> languageBundle(const std::string& folderName) const;
    // Looks `key` up in the bundle's "Localizable.json" string table; nullopt when absent.
    std::optional<std::string> localizedString(const std::string& key) const;
    // The bundle's short version text (field "CFBundleShortVersionString" of the "Info.json" resource).
    std::optional<std::string> shortVersionString() const;

  private:
    struct StringTable {
        std::mutex mutex;
        bool loaded = false;
        nlohmann::json table;
    };
    std::filesystem::path root_;
    std::shared_ptr<StringTable> strings_ = std::make_shared<StringTable>();
};

struct Directories {
    std::filesystem::path documents;
    std::filesystem::path caches;
    std::filesystem::path library;  // where the defaults files and private stores live
};

// Writes `bytes` to `path` atomically: a temporary file of a unique name in the same directory,
// created with `mode` (before any byte goes in; the user's alone unless asked otherwise), synced to
// disk, then renamed over `path`; the directory is synced after the rename, and folders it makes
// for it are the user's alone (0700). Safe to call from several threads for one path: each write
// is whole, the last rename wins. False when it could not (nothing of the temporary is left).
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned mode = 0600);

// Makes the folders of `path` that do not exist yet, each 0700; folders that exist are left as they
// are. False when `path` is not a folder afterwards.
bool createPrivateDirectories(const std::filesystem::path& path);

// Takes what the group and others may do away from everything under `folder` and the folder itself
// (folders 0700, files at most 0600), without following symbolic links: the application's data
// folder, at every launch, narrows what an older version or a library left open.
void makePrivate(const std::filesystem::path& folder);
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace platform
