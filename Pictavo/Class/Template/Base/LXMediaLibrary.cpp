/*
 * Finds the user's pictures and the app's cache folders, lists image files by extension, and reads
 * a picked file off the main queue. LXReadPickedPicture moves to the background queue for a
 * size-limited read and decode, then returns to the main queue to call back. The template-photo,
 * camera-capture and shared-copy folders all sit under the caches directory, and
 * LXSweepLeftoverPictures deletes all three. LXPrepareTemplatePhotosDirectory has to succeed
 * before files are written into the template-photo folder.
 */
#include "Pictavo/Class/Template/Base/LXMediaLibrary.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Console.h"
#include "Platform/FileRead.h"
#include "Platform/Services.h"

namespace pictavo {

namespace fs = std::filesystem;

// The order is: a non-empty configured default, then a non-empty $XDG_PICTURES_DIR, then
// $HOME/Pictures. When HOME is unset or empty, the result is the relative path "./Pictures".
fs::path LXPicturesDirectory() {
    if (const auto& defaults = platform::services().userDefaults) {
        if (auto configured = defaults->stringForKey(kLXPicturesDirectoryKey);
            configured && !configured->empty()) {
            return fs::path(*configured);
        }
    }
    if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg) {
        return fs::path(xdg);
    }
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / "Pictures";
}

bool LXIsImageFileName(const fs::path& path) {
    static constexpr std::array<std::string_view, 9> kExtensions{".jpg",  ".jpeg", ".jpe",  ".jfif", ".png",
                                                                 ".webp", ".heic", ".heif", ".hif"};
    // Matching uses only the extension and ignores case. "IMG_1.JPG" gives ".JPG", which is
    // lowered to ".jpg" and found in the list. A name with no extension gives "" and never
    // matches.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

std::vector<fs::path> LXImageFilesIn(const fs::path& directory) {
    struct Entry {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    // If construction or an increment fails, the loop ends and keeps what it has already
    // collected. An unreadable directory therefore yields an empty list, not an error.
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        // If the stat fails, is_regular_file returns false and the entry is skipped. If reading
        // the time fails, the entry gets the minimum time and sorts last.
        if (it->is_regular_file(statError) && LXIsImageFileName(it->path())) {
            entries.push_back({it->path(), it->last_write_time(statError)});
        }
    }
    // Files sort newest first. Equal times fall back to ascending path, so "a.jpg" comes before
    // "b.jpg" when both share one modification time.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
    });
    std::vector<fs::path> files;
    files.reserve(entries.size());
    for (auto& entry : entries) {
        files.push_back(std::move(entry.path));
    }
    return files;
}

void LXReadPickedPicture(const fs::path& file, std::function<void(LXPickedPicture)> done) {
    auto& services = platform::services();
    // The main queue is captured now, on the calling thread. `done` is moved in and is posted once
    // to that queue, whatever the read found.
    services.backgroundQueue->async([file, done = std::move(done), main = services.mainQueue]() mutable {
        LXPickedPicture picked;
        auto read = platform::readRegularFile(file, kLXMaxPickedFileBytes);
        switch (read.failure) {
            case platform::RegularFileRead::Failure::none:
                picked.image = platform::Image::decode(std::move(read.bytes));
                // If the read succeeds but the bytes do not decode, neither refusal nor readError
                // is set, so the caller gets a result with all three fields empty.
                if (!picked.image) {
                    platform::print("The picked item is not an image: " + file.string());
                }
                break;
            case platform::RegularFileRead::Failure::notRegularFile:
                platform::print("The picked item is not a regular file: " + file.string());
                picked.refusal = kLXNotAPhotoFileText;
                break;
            case platform::RegularFileRead::Failure::tooLarge:
                // kLXMaxPickedFileBytes is 64 << 20, which is 67108864 bytes.
                platform::print("The picked file is over " + std::to_string(kLXMaxPickedFileBytes) +
                                " bytes: " + file.string());
                picked.refusal = kLXPhotoTooLargeText;
                break;
            case platform::RegularFileRead::Failure::unreadable:
                platform::print("File read error: " + file.string() + ": " + read.error.message());
                picked.readError = read.error;
                break;
        }
        main->async(
            [done = std::move(done), picked = std::move(picked)]() mutable { done(std::move(picked)); });
    });
}

fs::path LXTemplatePhotosDirectory() {
    return platform::services().directories.caches / "TemplatePhotos";
}

bool LXPrepareTemplatePhotosDirectory(const fs::path& directory) {
    std::error_code ec;
    // Parents are created first, so mkdir only has to make the last component. If the folder
    // already exists, mkdir fails harmlessly. The chmod still narrows the folder, and the
    // is_directory check decides the result.
    fs::create_directories(directory.parent_path(), ec);
    ::mkdir(directory.c_str(), 0700);
    // A folder left by an older version may be wider open.
    ::chmod(directory.c_str(), 0700);
    return fs::is_directory(directory, ec);
}

void LXSweepTemplatePhotos() {
    std::error_code ec;
    // Removing a folder that does not exist is not an error, so nothing is logged when there was
    // nothing to sweep.
    fs::remove_all(LXTemplatePhotosDirectory(), ec);
    if (ec) {
        platform::print("The slot photos could not be swept: " + ec.message());
    }
}

fs::path LXCameraCapturesDirectory() {
    return platform::services().directories.caches / "CameraCaptures";
}

fs::path LXSharedCopiesDirectory() {
    return platform::services().directories.caches / "Shared";
}

void LXSweepLeftoverPictures() {
    LXSweepTemplatePhotos();
    // Each folder is swept on its own. A failure in one is logged, and the others are still
    // removed.
    for (const auto& folder : {LXCameraCapturesDirectory(), LXSharedCopiesDirectory()}) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (ec) {
            platform::print("Pictures left in " + folder.string() + " could not be swept: " + ec.message());
        }
    }
}

}  // namespace pictavo
