/*
 * Keeps state between runs using POSIX files and nlohmann JSON. Every disk write goes through
 * writeFileAtomically. FileUserDefaults loads its file once in the constructor, serves reads and
 * writes from memory under mutex_, and writes the file back only in synchronize. FileKeychain
 * instead rereads and rewrites one service's file under its lock on every call. Bundle resolves
 * names under a fixed root and caches only its string table.
 */
#include "Platform/Storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Console.h"
#include "Platform/DamagedFile.h"
#include "Platform/Json.h"

namespace platform {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- UserDefaults typed reads ----

namespace {

// A stored double as an integer: the fraction dropped, values beyond long long's range pinned to its
// ends and NaN read as 0 (a file may hold 1e308, and converting that directly is undefined behaviour).
long long integerOfDouble(double value) {
    // NaN compares false with everything, so it must be caught before the range checks below.
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable as a double, so anything at or above it cannot fit; 1e308, for
    // example, gives the maximum. -2^63 itself fits, so only values below it pin to the minimum.
    if (value >= 9223372036854775808.0) {  // 2^63
        return std::numeric_limits<long long>::max();
    }
    if (value < -9223372036854775808.0) {
        return std::numeric_limits<long long>::min();
    }
    return static_cast<long long>(value);
}

}  // namespace

bool UserDefaults::boolForKey(const std::string& key) const {
    const auto v = objectForKey(key);
    if (!v) {
        return false;
    }
    if (v->is_boolean()) {
        return v->get<bool>();
    }
    if (v->is_number()) {
        return v->get<double>() != 0.0;
    }
    if (v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        return s == "true" || s == "YES" || s == "yes" || s == "1";
    }
    return false;
}

long long UserDefaults::integerForKey(const std::string& key) const {
    const auto v = objectForKey(key);
    if (!v) {
        return 0;
    }
    if (v->is_boolean()) {
        return v->get<bool>() ? 1 : 0;
    }
    // Integers are read as integers first, so values past 2^53 stay exact instead of rounding
    // through double.
    if (v->is_number_integer()) {
        return v->get<long long>();
    }
    if (v->is_number_float()) {
        return integerOfDouble(v->get<double>());
    }
    if (v->is_string()) {
        try {
            // stoll reads a leading number and ignores the rest: "42abc" gives 42, while "abc" or
            // a value past long long's range throws and reads as 0.
            return std::stoll(v->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    const auto v = objectForKey(key);
    if (!v) {
        return 0;
    }
    if (v->is_boolean()) {
        return v->get<bool>() ? 1 : 0;
    }
    if (v->is_number()) {
        return v->get<double>();
    }
    if (v->is_string()) {
        try {
            // stod likewise takes a numeric prefix ("2.5kg" gives 2.5) and throws, read here as 0,
            // when there is none.
            return std::stod(v->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    const auto v = objectForKey(key);
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    return v->get<std::string>();
}

// ---- files ----

std::optional<std::string> readFile(const fs::path& path) {
    // One read into a buffer of the file's size: a stream copy grows and copies a photo's megabytes
    // several times over.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::nullopt;
    }
    // The stream was opened at its end (ate), so this position is the file's size.
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) {
        return std::nullopt;
    }
    // A file that grew while it was read keeps its new tail.
    char tail[64 * 1024];
    // The last partial chunk is kept too: read then fails, but gcount still reports the bytes it
    // got. The loop stops when a read gets nothing.
    while (in.read(tail, sizeof tail) || in.gcount() > 0) {
        bytes.append(tail, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

namespace {

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop resumes after what was written; a
        // signal interruption (EINTR) is retried.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes a rename inside `directory` survive a crash of the machine (best effort).
void syncDirectory(const fs::path& directory) {
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool createPrivateDirectories(const fs::path& path) {
    std::error_code ec;
    if (path.empty() || fs::is_directory(path, ec)) {
        return !path.empty();
    }
    // Parents are made first, outermost down; the parent_path() != path test stops the recursion
    // at the root, whose parent is itself.
    if (path.has_parent_path() && path.parent_path() != path &&
        !createPrivateDirectories(path.parent_path())) {
        return false;
    }
    // EEXIST is tolerated because another thread or process may have made the folder meanwhile;
    // the check below still refuses a file of that name.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return fs::is_directory(path, ec);
}

void makePrivate(const fs::path& folder) {
    const auto narrow = [](const fs::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
            return;
        }
        const mode_t mode = info.st_mode & 07777;
        // Folders always end 0700. Files keep at most their owner's read and write bits and never
        // gain one: 0644 gives 0600, 0755 gives 0600, and 0400 stays 0400. Special bits such as
        // setuid are dropped from both.
        const mode_t wanted = S_ISDIR(info.st_mode) ? (mode & 0700) | 0700 : mode & 0600;
        if (wanted != mode) {
            ::chmod(path.c_str(), wanted);
        }
    };
    std::error_code ec;
    narrow(folder);
    // Errors go to ec instead of throwing, and iteration stops at the first one; folders that
    // cannot be read are skipped.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        narrow(it->path());
    }
}

bool writeFileAtomically(const fs::path& path, const std::string& bytes, unsigned mode) {
    if (path.has_parent_path()) {
        createPrivateDirectories(path.parent_path());
    }
    // A name of its own for every write: two writers of one file never share a temporary file.
    std::string pattern = path.string() + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const fs::path temp(name.data());
    // The && chain stops at the first failure. fchmod runs before any byte is written, so the
    // contents never sit under a wider mode.
    const bool written =
        ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // The temporary sits in the target's own folder, so rename replaces the target in one step:
    // readers see the old or the new file, never part of one.
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        std::error_code ec;
        fs::remove(temp, ec);
        return false;
    }
    syncDirectory(path.parent_path());
    return true;
}

namespace {

// Moves an unreadable file out of the way so that nothing overwrites it before someone looks.
void setAside(const fs::path& file, const std::string& why, const Clock* clock) {
    const auto setAside = setAsideDamagedFile(file, clock);
    print("defaults file " + file.string() + " " + why + "; set aside as " + setAside.aside.string() +
          (setAside.error ? " (rename failed: " + setAside.error.message() + ")" : ""));
}

}  // namespace

// ---- FileUserDefaults ----

FileUserDefaults::FileUserDefaults(std::optional<fs::path> file, std::shared_ptr<const Clock> clock)
    : file_(std::move(file)) {
    if (!file_) {
        return;
    }
    std::error_code ec;
    if (!fs::exists(*file_, ec)) {
        return;
    }
    const auto text = readFile(*file_);
    if (!text) {
        setAside(*file_, "cannot be read", clock.get());
        return;
    }
    auto parsed = parseJson(*text);
    // Valid JSON that is not an object, such as an array, is set aside too.
    if (parsed.is_discarded() || !parsed.is_object()) {
        setAside(*file_, "is not a defaults store", clock.get());
        return;
    }
    values_ = std::move(parsed);
}

std::optional<json> FileUserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end() || it->is_null()) {
        return std::nullopt;
    }
    return *it;
}

void FileUserDefaults::setObject(const std::string& key, json value) {
    std::lock_guard lock(mutex_);
    if (value.is_null()) {
        values_.erase(key);
    } else {
        values_[key] = std::move(value);
    }
}

void FileUserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

bool FileUserDefaults::synchronize() {
    if (!file_) {
        return true;
    }
    // Writers take turns, and each writes the values as they are when its turn comes: a write can
    // never put older values over newer ones.
    std::lock_guard writing(writeMutex_);
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // The text is built under mutex_ and written without it, so readers and setters are not
        // held up by the disk. Invalid UTF-8 in a value is replaced rather than making dump throw.
        text = values_.dump(2, ' ', false, json::error_handler_t::replace);
    }
    const bool ok = writeFileAtomically(*file_, text, 0600);
    if (!ok) {
        print("defaults file " + file_->string() + " could not be written");
    }
    return ok;
}

// ---- FileKeychain ----

FileKeychain::FileKeychain(fs::path directory) : directory_(std::move(directory)) {}

fs::path FileKeychain::fileFor(const std::string& service) const {
    // The service name becomes a file name: keep it to safe characters.
    std::string name;
    for (unsigned char c : service) {
        // Any byte other than a letter, digit, '.', '-' or '_' becomes '_': "my service/1" maps to
        // "my_service_1.keychain.json", and no name can point outside directory_.
        name.push_back(std::isalnum(c) || c == '.' || c == '-' || c == '_' ? static_cast<char>(c) : '_');
    }
    return directory_ / (name + ".keychain.json");
}

json FileKeychain::load(const std::string& service) const {
    const auto text = readFile(fileFor(service));
    // A missing, unreadable or non-object file reads as no items, so the next write starts the
    // service's file afresh.
    if (!text) {
        return json::object();
    }
    auto parsed = parseJson(*text);
    return parsed.is_object() ? parsed : json::object();
}

bool FileKeychain::store(const std::string& service, const json& items) {
    std::error_code ec;
    // Parents are made with default modes, then the folder itself with 0700; mkdir's failure on an
    // existing folder is ignored, and chmod narrows a folder that exists.
    if (directory_.has_parent_path()) {
        fs::create_directories(directory_.parent_path(), ec);
    }
    ::mkdir(directory_.c_str(), 0700);
    ::chmod(directory_.c_str(), 0700);
    // The temporary file is created owner-only before any secret goes into it (the process umask
    // is left alone: other threads create files meanwhile).
    return writeFileAtomically(fileFor(service), items.dump(), 0600);
}

std::optional<std::string> FileKeychain::read(const std::string& service, const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto items = load(service);
    const auto it = items.find(key);
    if (it == items.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

bool FileKeychain::write(const std::string& service, const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    // Load, change and store all happen under mutex_, so two writes from this process to one
    // service cannot drop each other's keys.
    auto items = load(service);
    items[key] = value;
    return store(service, items);
}

bool FileKeychain::remove(const std::string& service, const std::string& key) {
    std::lock_guard lock(mutex_);
    auto items = load(service);
    items.erase(key);
    return store(service, items);
}

// ---- Bundle ----

std::optional<fs::path> Bundle::pathForResource(const std::string& name) const {
    const fs::path relative(name);
    // A name starting at a root would replace root_ when joined, so it is refused.
    if (name.empty() || relative.is_absolute() || relative.has_root_path()) {
        return std::nullopt;
    }
    // Iterating a path walks its parts, so "a/../b" is refused while "a..b" is allowed.
    for (const auto& part : relative) {
        if (part == "..") {
            return std::nullopt;
        }
    }
    const auto path = root_ / name;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> Bundle::readResource(const std::string& name) const {
    const auto path = pathForResource(name);
    return path ? readFile(*path) : std::nullopt;
}

std::optional<json> Bundle::jsonResource(const std::string& name) const {
    const auto text = readResource(name);
    if (!text) {
        return std::nullopt;
    }
    auto parsed = json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) {
        print("resource " + name + " is not valid JSON");
        return std::nullopt;
    }
    return parsed;
}

std::optional<Bundle> Bundle::languageBundle(const std::string& folderName) const {
    if (folderName.empty() || folderName.find('/') != std::string::npos ||
        folderName.find("..") != std::string::npos) {
        return std::nullopt;
    }
    const auto dir = root_ / (folderName + ".lproj");
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        return std::nullopt;
    }
    return Bundle(dir);
}

std::optional<std::string> Bundle::localizedString(const std::string& key) const {
    // strings_ is a shared_ptr, so copies of a Bundle share one table, one lock and one load.
    std::lock_guard lock(strings_->mutex);
    if (!strings_->loaded) {
        // loaded is set before loading, so a missing or bad table is not retried: it stays empty
        // and every key reads nullopt.
        strings_->loaded = true;
        auto table = jsonResource("Localizable.json");
        strings_->table = table && table->is_object() ? std::move(*table) : json::object();
    }
    const auto it = strings_->table.find(key);
    if (it == strings_->table.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<std::string> Bundle::shortVersionString() const {
    const auto info = jsonResource("Info.json");
    if (!info || !info->is_object()) {
        return std::nullopt;
    }
    const auto it = info->find("CFBundleShortVersionString");
    if (it == info->end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace platform
