/*
 * Defines the three photo sources and maps each one to its row label, its icon name and its
 * analytics value. The array fixes the order the sheet shows them in, with the camera first. Each
 * mapping returns an empty string for a value outside the three enumerators.
 */
#pragma once

// Where a photo comes from: the camera, the photo library or the file browser.

#include <array>
#include <string>

namespace pictavo {

enum class LXTemplateSelectImageSheetType { camera = 0, photo = 1, files = 2 };

// The sheet's row order: row 0 is the camera, row 1 the photo library and row 2 the file browser.
inline constexpr std::array<LXTemplateSelectImageSheetType, 3> kLXTemplateSelectImageSheetTypes{
    LXTemplateSelectImageSheetType::camera, LXTemplateSelectImageSheetType::photo,
    LXTemplateSelectImageSheetType::files};

// The row's English label (shown localised).
inline std::string LXTemplateSelectImageSheetTitle(LXTemplateSelectImageSheetType type) {
    switch (type) {
        case LXTemplateSelectImageSheetType::camera:
            return "Camera";
        case LXTemplateSelectImageSheetType::photo:
            return "Photos";
        case LXTemplateSelectImageSheetType::files:
            return "Files";
    }
    // Reached only by a value cast from an integer other than 0, 1 or 2.
    return "";
}

inline std::string LXTemplateSelectImageSheetIcon(LXTemplateSelectImageSheetType type) {
    switch (type) {
        case LXTemplateSelectImageSheetType::camera:
            return "ic_base_select_image_camera";
        case LXTemplateSelectImageSheetType::photo:
            return "ic_base_select_image_photo";
        case LXTemplateSelectImageSheetType::files:
            return "ic_base_select_image_file";
    }
    return "";
}

// The "value" of the "home_mediaSource_select" event.
inline std::string LXTemplateSelectImageSheetEventValue(LXTemplateSelectImageSheetType type) {
    switch (type) {
        case LXTemplateSelectImageSheetType::camera:
            return "camera";
        case LXTemplateSelectImageSheetType::photo:
            // The analytics value is plural, "photos", although the enumerator is `photo`.
            return "photos";
        case LXTemplateSelectImageSheetType::files:
            return "files";
    }
    return "";
}

}  // namespace pictavo
