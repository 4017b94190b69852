#pragma once

// Where the desktop pickers find pictures: the photo library is the user's Pictures folder (or the
// folder named by the "LXPicturesDirectory" user default), the file browser starts there too.

#include <filesystem>
#include <vector>

namespace pictavo {

inline constexpr const char* kLXPicturesDirectoryKey = "LXPicturesDirectory";

// The "LXPicturesDirectory" user default when it is a non-empty text; otherwise $XDG_PICTURES_DIR,
// otherwise ~/Pictures.
std::filesystem::path LXPicturesDirectory();

// True for the file names of image formats (by extension, any case): the file browser offers only
// these. Whether the file really decodes is found out when it is picked.
bool LXIsImageFileName(const std::filesystem::path& path);

// The image files directly inside `directory`, newest first (then by name); empty when it cannot be
// read.
std::vector<std::filesystem::path> LXImageFilesIn(const std::filesystem::path& directory);

}  // namespace pictavo
