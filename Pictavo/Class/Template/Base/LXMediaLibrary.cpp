#include "Pictavo/Class/Template/Base/LXMediaLibrary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Services.h"

namespace pictavo {

namespace fs = std::filesystem;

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
    static constexpr std::array<std::string_view, 14> kExtensions{".jpg",  ".jpeg", ".jpe",  ".png",  ".webp",
                                                                  ".gif",  ".bmp",  ".tif",  ".tiff", ".heic",
                                                                  ".heif", ".avif", ".jfif", ".svg"};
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
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        if (it->is_regular_file(statError) && LXIsImageFileName(it->path())) {
            entries.push_back({it->path(), it->last_write_time(statError)});
        }
    }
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

}  // namespace pictavo
