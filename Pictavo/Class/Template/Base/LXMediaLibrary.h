#pragma once

// Where the desktop pickers find pictures: the photo library is the user's Pictures folder (or the
// folder named by the "LXPicturesDirectory" user default), the file browser starts there too.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Image.h"

namespace pictavo {

inline constexpr const char* kLXPicturesDirectoryKey = "LXPicturesDirectory";

// The "LXPicturesDirectory" user default when it is a non-empty text; otherwise $XDG_PICTURES_DIR,
// otherwise ~/Pictures.
std::filesystem::path LXPicturesDirectory();

// True for the file names of the formats the platform decodes (JPEG, PNG, WebP, HEIC/HEIF; by
// extension, any case): the pickers offer only these. Whether the file really decodes is found out
// when it is picked.
bool LXIsImageFileName(const std::filesystem::path& path);

// The image files directly inside `directory`, newest first (then by name); empty when it cannot be
// read.
std::vector<std::filesystem::path> LXImageFilesIn(const std::filesystem::path& directory);

// The largest picked file that is read: phone photos are a few megabytes, the largest exports tens.
inline constexpr std::uint64_t kLXMaxPickedFileBytes = 64ull << 20;
// The toasts of a refused pick (English; looked up in the display language).
inline constexpr const char* kLXNotAPhotoFileText = "This item is not a photo file.";
inline constexpr const char* kLXPhotoTooLargeText = "This photo is too large to use.";

// What reading a picked file found.
struct LXPickedPicture {
    std::optional<platform::Image> image;  // set when the file decodes
    std::string refusal;                   // the toast when the item was refused unread; "" otherwise
    std::error_code readError;             // set when the file could not be opened or read
};

// Reads and decodes a picked file on the background queue, refusing unread what is not a regular
// file or is over kLXMaxPickedFileBytes; `done` then runs on the main queue.
void LXReadPickedPicture(const std::filesystem::path& file, std::function<void(LXPickedPicture)> done);

// Where the creation screens keep their slots' photos: a private folder (0700, files 0600) under
// the caches, swept at every launch so no photo outlives a crash.
std::filesystem::path LXTemplatePhotosDirectory();
// Makes `directory` (the folder above; passed in, for this runs off the main queue) or narrows an
// existing one to 0700; false when it cannot be used.
bool LXPrepareTemplatePhotosDirectory(const std::filesystem::path& directory);
// Deletes the folder and whatever it holds.
void LXSweepTemplatePhotos();

// Where the camera writes its shots before they are read (each is removed once read).
std::filesystem::path LXCameraCapturesDirectory();
// Where the share sheet puts the copies it hands to a viewer ("Open in Viewer").
std::filesystem::path LXSharedCopiesDirectory();
// At launch: the user's pictures an earlier run left in these folders (slot photos, camera shots,
// copies for a viewer) are deleted, whether that run crashed or the viewer still showed them.
void LXSweepLeftoverPictures();

}  // namespace pictavo
