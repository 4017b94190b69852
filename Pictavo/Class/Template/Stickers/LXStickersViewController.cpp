#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"

#include <utility>

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

namespace {

nlohmann::json sexButton(const std::string& english, const char* icon, bool selected) {
    return {{"title", LXLocalizedString(english)},
            {"icon", icon},
            {"selected", selected},
            {"borderWidth", selected ? 1 : 0},
            {"borderColor", LXStickersViewController::kAccentColor},
            {"backgroundColor",
             selected ? LXStickersViewController::kAccentColor : LXStickersViewController::kUnselectedColor},
            {"backgroundOpacity", selected ? 0.15 : 1.0},
            {"cornerRadius", LXStickersViewController::kSexButtonCornerRadius}};
}

}  // namespace

LXStickersViewController::LXStickersViewController() = default;

void LXStickersViewController::viewDidLoad() {
    LXTemplateBaseViewController::viewDidLoad();
    std::weak_ptr<Screen> weak = weak_from_this();
    addView.configure(
        "You", 0,
        [weak] {
            if (auto self = std::static_pointer_cast<LXStickersViewController>(weak.lock())) {
                self->addPhotoTapped();
            }
        },
        [] {});  // the photo stays until another one replaces it
}

void LXStickersViewController::selectSex(LXSexType chosen) {
    sex = chosen;
    sexChosen_ = true;
    setNeedsDisplay();
}

void LXStickersViewController::addPhotoTapped() {
    presentSelectImageSheet();
}

void LXStickersViewController::didTakePhoto(CompressedPhoto photo, std::filesystem::path file) {
    forgetPhotoFile(addView.imagePath());
    image = std::move(photo.image);
    imageData = std::move(photo.bytes);
    addView.showPhoto(std::move(file));
}

void LXStickersViewController::continueTapped() {
    if (!image || !imageData) {
        showLocalizedTip("Please add a photo you want to decorate.");
        return;
    }
    // The upload and the generation request start here.
}

nlohmann::json LXStickersViewController::viewState() const {
    auto state = baseViewState();
    state["addView"] = addView.viewState();
    state["sexIcon"] = "ic_singlepeople_sex";
    state["sexTitle"] = LXLocalizedString("Select Gender");
    state["femaleBtn"] = sexButton("Girl", "ic_base_female", femaleBtnSelected());
    state["maleBtn"] = sexButton("Boy", "ic_base_male", maleBtnSelected());
    state["sex"] = sex == LXSexType::female ? "female" : "male";
    return state;
}

void LXStickersViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "addPhoto") {
        addView.tapped();
    } else if (action == "deletePhoto") {
        addView.deleteTapped();
    } else if (action == "female") {
        selectSex(LXSexType::female);
    } else if (action == "male") {
        selectSex(LXSexType::male);
    } else {
        LXTemplateBaseViewController::handleGesture(action, args);
    }
}

}  // namespace pictavo
