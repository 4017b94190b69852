/*
 * Holds the state of one photo slot and turns it into a JSON view state. configure sets the title,
 * the icon choice and the two tap actions. showPhoto switches the slot from the hint to the image.
 * The tap methods forward to whichever actions are set.
 */
#include "Pictavo/Class/Template/Base/LXTemplateAddPhotoView.h"

#include <utility>

#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/UrlLoading.h"

namespace pictavo {

void LXTemplateAddPhotoView::configure(std::string title, int iconVariant, Action add, Action remove) {
    title_ = std::move(title);
    // Any value other than 1, such as 2 or -1, falls back to variant 0.
    iconVariant_ = iconVariant == 1 ? 1 : 0;
    addCallback = std::move(add);
    deleteCallback = std::move(remove);
}

void LXTemplateAddPhotoView::showPhoto(std::filesystem::path imagePath) {
    // No method here sets imageHidden_ back to true, so once a photo is shown the slot stays in
    // photo mode.
    imageHidden_ = false;
    imagePath_ = std::move(imagePath);
}

void LXTemplateAddPhotoView::tapped() const {
    // When no action is set, the tap does nothing.
    if (addCallback) {
        addCallback();
    }
}

void LXTemplateAddPhotoView::deleteTapped() const {
    if (deleteCallback) {
        deleteCallback();
    }
}

std::string LXTemplateAddPhotoView::title() const {
    return LXLocalizedString(title_);
}

std::string LXTemplateAddPhotoView::tipIcon() const {
    return iconVariant_ == 1 ? "ic_base_add_photo_1" : "ic_base_add_photo_0";
}

// imageUrl is "" when no path was given, so no file URL is built from an empty path. The title is
// localised again on every call.
nlohmann::json LXTemplateAddPhotoView::viewState() const {
    return {{"title", title()},
            {"tipIcon", tipIcon()},
            {"imageHidden", imageHidden_},
            {"imagePath", imagePath_.string()},
            {"imageUrl", imagePath_.empty() ? std::string() : platform::fileUrl(imagePath_)},
            {"deleteIcon", "ic_base_delete"}};
}

}  // namespace pictavo
