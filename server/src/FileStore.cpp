/*
 * Stores byte blobs as randomly named files in one directory. save writes a temporary file tagged
 * with this writer's id and renames it into place, and prepare removes temporaries left too long.
 * Every other lookup goes through pathOf, so only names that isFileName accepts reach the
 * filesystem.
 */
#include "FileStore.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "Ids.h"

namespace refserver {

namespace fs = std::filesystem;

// The writer id joins the process id with random hex, which gives each instance its own temporary
// names even when they share the directory.
FileStore::FileStore(fs::path directory)
    : directory_(std::move(directory)), writer_(std::to_string(::getpid()) + "-" + randomHex(4)) {}

bool FileStore::prepare(std::string& error) {
    std::error_code ec;
    fs::create_directories(directory_, ec);
    if (ec) {
        error = "cannot create " + directory_.string() + ": " + ec.message();
        return false;
    }
    // Any .tmp file last written more than kStaleTemporary (10 minutes) ago is removed. A listing
    // error just ends the sweep, and prepare still returns true.
    const auto staleBefore = fs::file_time_type::clock::now() - kStaleTemporary;
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".tmp") {
            continue;
        }
        std::error_code ignored;
        const auto written = fs::last_write_time(it->path(), ignored);
        if (!ignored && written < staleBefore) {
            fs::remove(it->path(), ignored);
        }
    }
    return true;
}

std::optional<std::string> FileStore::save(const std::string& bytes) {
    // The name is 16 random hex characters. A failed write returns nothing and is not retried.
    const std::string name = randomHex(16) + ".jpg";
    const fs::path target = directory_ / name;
    // The temporary name ends in ".tmp", the extension prepare sweeps. It sits in the target's
    // directory, so the rename stays within one directory.
    const fs::path temporary = directory_ / (name + "." + writer_ + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return std::nullopt;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        // A failed write or flush deletes the partial temporary file.
        if (!out) {
            out.close();
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return std::nullopt;
        }
    }
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) {
        // A failed rename also removes the temporary file.
        fs::remove(temporary, ec);
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> FileStore::read(const std::string& name) const {
    const auto path = pathOf(name);
    if (!path) {
        return std::nullopt;
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a stream error fails the read; an empty file yields empty bytes.
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

bool FileStore::exists(const std::string& name) const {
    const auto path = pathOf(name);
    std::error_code ec;
    return path && fs::is_regular_file(*path, ec);
}

void FileStore::remove(const std::string& name) {
    if (const auto path = pathOf(name)) {
        std::error_code ignored;
        fs::remove(*path, ignored);
    }
}

std::vector<std::string> FileStore::namesWrittenBefore(fs::file_time_type before) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        // last_write_time is compared before its error is checked. If that query fails, the entry
        // is skipped.
        if (isFileName(name) && it->is_regular_file(ignored) &&
            fs::last_write_time(it->path(), ignored) < before && !ignored) {
            names.push_back(name);
        }
    }
    return names;
}

std::optional<fs::path> FileStore::pathOf(const std::string& name) const {
    if (!isFileName(name)) {
        return std::nullopt;
    }
    return directory_ / name;
}

}  // namespace refserver
