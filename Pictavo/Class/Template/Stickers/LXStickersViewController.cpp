/*
 * Runs the stickers template screen: one photo slot and a girl or boy choice, then a submission
 * that asks for an upload token, uploads the photo and posts the sticker generation request with
 * the uploaded address and a prompt built from the chosen sex. Each step of that chain holds the
 * screen only through a weak pointer, so a screen that is gone ends the chain silently. Gestures
 * from the view arrive in handleGesture, and viewState describes the slot and both sex buttons.
 */
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"

#include <utility>

#include "Pictavo/Class/Template/Base/LXFilePicker.h"
#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/Services.h"

namespace pictavo {

namespace {

// A selected button gets a 1-wide accent border and an accent background at 0.15 opacity; an
// unselected one gets no border and the unselected color at full opacity.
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
    const auto weak = weakSelf<LXStickersViewController>();
    // The slot's tap reaches addPhotoTapped through a weak pointer, so the slot does not keep the
    // screen alive.
    addView.configure(
        "You", 0,
        [weak] {
            if (auto self = weak.lock()) {
                self->addPhotoTapped();
            }
        },
        [] {});  // the photo stays until another one replaces it
}

void LXStickersViewController::selectSex(LXSexType chosen) {
    sex = chosen;
    sexChosen_ = true;
    // Redraws so the two buttons' selection follows the new sex.
    setNeedsDisplay();
}

void LXStickersViewController::addPhotoTapped() {
    presentSelectImageSheet();
}

void LXStickersViewController::didTakePhoto(CompressedPhoto photo, std::filesystem::path file) {
    // The previous slot file is forgotten before the new one is shown; image and bytes are
    // replaced together so continueTapped sees a matching pair.
    forgetPhotoFile(addView.imagePath());
    image = std::move(photo.image);
    imageData = std::move(photo.bytes);
    addView.showPhoto(std::move(file));
}

void LXStickersViewController::continueTapped() {
    // Both are needed: the bytes are uploaded and the image is passed on to finishGeneration.
    if (!image || !imageData) {
        showLocalizedTip("Please add a photo you want to decorate.");
        return;
    }
    startUpload();
}

void LXStickersViewController::startUpload() {
    // Loading and isUploading are set before the token request.
    showLoading();
    isUploading = true;
    const auto weak = weakSelf<LXStickersViewController>();
    LXFilePicker::requestToken([weak](std::optional<std::string> token) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // A missing token, or photo bytes gone by the time it arrives, ends the submission through
        // endSubmission(true).
        if (!token || !self->imageData) {
            self->endSubmission(true);
            return;
        }
        self->uploadPhoto(*token, *self->imageData);
    });
}

void LXStickersViewController::uploadPhoto(const std::string& token, const std::string& bytes) {
    const auto address = uploadAddress();
    if (!address) {
        return;
    }
    const auto weak = weakSelf<LXStickersViewController>();
    const auto main = platform::services().mainQueue;
    // Each upload gets a new number as its key in uploads_, so a second submission's upload does
    // not replace the first one's handle; the entry is erased when its answer arrives.
    const int number = nextUpload_++;
    uploads_[number] = LXFilePicker::upload(
        *address, token, bytes, [weak, main, number](std::optional<std::string> fileAddress) {
            // The upload's answer is moved onto the main queue before the screen is touched.
            main->async([weak, number, fileAddress = std::move(fileAddress)] {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                self->uploads_.erase(number);
                // An upload that returns no address ends the submission.
                if (!fileAddress) {
                    self->endSubmission(true);
                    return;
                }
                self->generate(*fileAddress);
            });
        });
}

nlohmann::json LXStickersViewController::generateParameters(const std::string& srcUrl) const {
    auto parameters = parametersWithTemplateParams();
    // The prompt is "a girl,4k" for female and "a boy,4k" for any other sex value.
    parameters["prompt"] = sex == LXSexType::female ? "a girl,4k" : "a boy,4k";
    // Set after the template parameters, so it replaces a srcUrl key they may hold.
    parameters["srcUrl"] = srcUrl;
    return parameters;
}

void LXStickersViewController::generate(const std::string& srcUrl) {
    const auto address = LXServerConfiger::shareInstance().getServerUrl(LXApiName::StickerGenerate);
    const auto weak = weakSelf<LXStickersViewController>();
    LXSessionManager::shareInstance().POST(
        address, generateParameters(srcUrl),
        [weak](const LXSessionTask&, const std::optional<nlohmann::json>& answer) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // The photos passed on are the current image when the answer arrives, or an empty list
            // when none is set.
            std::vector<platform::Image> photos;
            if (self->image) {
                photos.push_back(*self->image);
            }
            self->finishGeneration(answer, std::move(photos));
        },
        [weak](const LXSessionTask&, const LXSessionError&) {
            if (auto self = weak.lock()) {
                // A transport failure ends the submission.
                self->endSubmission(true);
            }
        });
}

nlohmann::json LXStickersViewController::viewState() const {
    auto state = baseViewState();
    state["addView"] = addView.viewState();
    state["sexIcon"] = "ic_singlepeople_sex";
    state["sexTitle"] = LXLocalizedString("Select Gender");
    state["femaleBtn"] = sexButton("Girl", "ic_base_female", femaleBtnSelected());
    state["maleBtn"] = sexButton("Boy", "ic_base_male", maleBtnSelected());
    // Any sex other than female is reported as male.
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
        // Actions not handled here go to the base screen's handler.
        LXTemplateBaseViewController::handleGesture(action, args);
    }
}

}  // namespace pictavo
