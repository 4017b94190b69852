#include "Pictavo/Class/Template/Hug/LXHugViewController.h"

#include <utility>

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

LXHugViewController::LXHugViewController() = default;

void LXHugViewController::viewDidLoad() {
    LXTemplateBaseViewController::viewDidLoad();
    std::weak_ptr<Screen> weak = weak_from_this();
    auto slotTap = [weak](bool first) {
        return [weak, first] {
            if (auto self = std::static_pointer_cast<LXHugViewController>(weak.lock())) {
                first ? self->firstAddTapped() : self->secondAddTapped();
            }
        };
    };
    // A delete changes nothing: the photo stays until another one replaces it.
    firstAddView.configure("Person1", 0, slotTap(true), [] {});
    secondAddView.configure("Person2", 0, slotTap(false), [] {});
}

void LXHugViewController::firstAddTapped() {
    currentImageIsFirst = true;
    presentSelectImageSheet();
}

void LXHugViewController::secondAddTapped() {
    currentImageIsFirst = false;
    presentSelectImageSheet();
}

void LXHugViewController::didTakePhoto(CompressedPhoto photo, std::filesystem::path file) {
    auto& slot = currentImageIsFirst ? firstAddView : secondAddView;
    forgetPhotoFile(slot.imagePath());
    if (currentImageIsFirst) {
        firstImage = std::move(photo.image);
        firstImageData = std::move(photo.bytes);
    } else {
        secondImage = std::move(photo.image);
        secondImageData = std::move(photo.bytes);
    }
    slot.showPhoto(std::move(file));
}

void LXHugViewController::continueTapped() {
    if (!firstImage || !firstImageData || !secondImage || !secondImageData) {
        showLocalizedTip("Please add a photo you want to decorate.");
        return;
    }
    // The uploads and the generation request start here.
}

nlohmann::json LXHugViewController::viewState() const {
    auto state = baseViewState();
    state["firstAddView"] = firstAddView.viewState();
    state["secondAddView"] = secondAddView.viewState();
    return state;
}

void LXHugViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "addFirst") {
        firstAddView.tapped();
    } else if (action == "addSecond") {
        secondAddView.tapped();
    } else if (action == "deleteFirst") {
        firstAddView.deleteTapped();
    } else if (action == "deleteSecond") {
        secondAddView.deleteTapped();
    } else {
        LXTemplateBaseViewController::handleGesture(action, args);
    }
}

}  // namespace pictavo
