/*
 * Runs the baby creation screen. Two photo slots, for the father and the mother, share one image
 * picker: fatherAddTapped and motherAddTapped set currentImageIsFather, and didTakePhoto later
 * reads it to choose where the photo goes. The gender buttons and the ethnicity view store their
 * choices in gender and ethnicty. continueTapped posts both photos with the form fields from
 * generateParameters. The answer passes through handleGenerateAnswer, which opens the progress
 * screen with the process id or reports an error through missingData.
 */
#include "Pictavo/Class/Template/Baby/LXBabyViewController.h"

#include <random>
#include <utility>

#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/Console.h"
#include "Platform/ui/GestureArguments.h"

namespace pictavo {

namespace {

// Maps each gender button to its icon, with Random's icon as the fallback for any value outside
// the three cases.
const char* genderIcon(LXGenderType gender) {
    switch (gender) {
        case LXGenderType::Random:
            return "ic_baby_sex_random";
        case LXGenderType::Girl:
            return "ic_baby_sex_girl";
        case LXGenderType::Boy:
            return "ic_baby_sex_boy";
    }
    return "ic_baby_sex_random";
}

}  // namespace

LXBabyViewController::LXBabyViewController()
    : randomBit([] {
          // Each call opens a std::random_device and keeps only its lowest bit. Because randomBit
          // is a public member, it can be replaced.
          std::random_device device;
          return (device() & 1u) != 0;
      }) {}

const char* LXBabyViewController::genderColor(LXGenderType gender) {
    switch (gender) {
        case LXGenderType::Random:
            return "#7451F6";
        case LXGenderType::Girl:
            return "#E8557F";
        case LXGenderType::Boy:
            return "#6697F6";
    }
    return "#7451F6";
}

void LXBabyViewController::viewDidLoad() {
    LXTemplateBaseViewController::viewDidLoad();
    // The slot and ethnicity callbacks hold only a weak reference, so they never keep the screen
    // alive, and after it is gone they do nothing.
    const auto weak = weakSelf<LXBabyViewController>();
    // Builds the tap action of one slot; the flag chooses the father's handler or the mother's.
    auto slotTap = [weak](bool father) {
        return [weak, father] {
            if (auto self = weak.lock()) {
                father ? self->fatherAddTapped() : self->motherAddTapped();
            }
        };
    };
    // A delete changes nothing: the photo stays until another one replaces it.
    fatherAddView.configure("Father", 0, slotTap(true), [] {});
    motherAddView.configure("Mother", 1, slotTap(false), [] {});
    // The ethnicity view starts from the current value of ethnicty.
    ethnicityView.selectType = ethnicty;
    // A choice stores the type, logs its localized label and redraws the screen.
    ethnicityView.callback = [weak](LXEthnicityType type) {
        if (auto self = weak.lock()) {
            self->ethnicty = type;
            LXLogEventManager::logEventWithLogName(
                "home_ethnicity_select", {{"value", LXLocalizedString(LXEthnicityEventLabel(type))}});
            self->setNeedsDisplay();
        }
    };
}

void LXBabyViewController::selectGender(LXGenderType chosen) {
    // The gender is stored and redrawn before the event is logged, and the event's value is the
    // localized button title.
    gender = chosen;
    setNeedsDisplay();
    LXLogEventManager::logEventWithLogName("home_gender_select",
                                           {{"value", LXLocalizedString(LXGenderTitle(chosen))}});
}

void LXBabyViewController::fatherAddTapped() {
    // The slot is recorded before the picker opens, because didTakePhoto reads it to decide which
    // parent the photo belongs to.
    currentImageIsFather = true;
    addPhotoTapped();
}

void LXBabyViewController::motherAddTapped() {
    currentImageIsFather = false;
    addPhotoTapped();
}

void LXBabyViewController::addPhotoTapped() {
    LXLogEventManager::logEventWithLogName("home_addPhoto_click",
                                           {{"type", currentImageIsFather ? "father" : "mother"}});
    presentSelectImageSheet();
}

void LXBabyViewController::didTakePhoto(CompressedPhoto photo, std::filesystem::path file) {
    auto& slot = currentImageIsFather ? fatherAddView : motherAddView;
    // Forgets the file of the photo being replaced before the slot is given the new file.
    forgetPhotoFile(slot.imagePath());
    // The image is kept for the progress screen and the encoded bytes for the upload; both are
    // moved out of the picker's result.
    if (currentImageIsFather) {
        fatherImage = std::move(photo.image);
        fatherImageData = std::move(photo.bytes);
    } else {
        motherImage = std::move(photo.image);
        motherImageData = std::move(photo.bytes);
    }
    slot.showPhoto(std::move(file));
}

void LXBabyViewController::continueTapped() {
    // A tap while a request is in flight is ignored, so the photos are not sent twice.
    if (isUploading) {
        return;
    }
    // Both parents' photo bytes are needed; if either is missing, a tip is shown and nothing is
    // sent.
    if (!motherImageData || !fatherImageData) {
        showLocalizedTip(
            "Enhance your baby photos with a touch of love by adding a picture of the proud parents.");
        return;
    }
    // The endpoint comes from the template's category, or UN_KNOWN when there is no model.
    const auto address = generateEndpointName(model ? model->category : LXServerTemplateActionType::UN_KNOWN);
    auto parameters = generateParameters();
    showLoading();
    // The flag is set only after the checks pass and the loading indicator is shown. Both
    // callbacks clear it again.
    isUploading = true;
    // Both parts are named avatar.jpg and differ only in their field names.
    std::vector<LXMultipartPart> parts{{"fatherImage", "avatar.jpg", "image/jpeg", *fatherImageData},
                                       {"motherImage", "avatar.jpg", "image/jpeg", *motherImageData}};
    const auto weak = weakSelf<LXBabyViewController>();
    LXSessionManager::shareInstance().POST(
        address, parameters, std::move(parts),
        [weak](const LXSessionTask&, const std::optional<nlohmann::json>& answer) {
            if (auto self = weak.lock()) {
                self->isUploading = false;
                self->hideLoading();
                self->handleGenerateAnswer(answer);
            }
        },
        [weak](const LXSessionTask&, const LXSessionError& error) {
            // If the screen is already gone, the failure is neither logged nor shown.
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->isUploading = false;
            self->hideLoading();
            platform::print("baby generation failed: " + error.description);
            LXLogEventManager::logEventWithLogName("uploadbaby_uploadFiles_failedFiles_failed",
                                                   LXFailureEventParameters(error));
            // The user sees only the generic data-error toast; the details go to the console and
            // the failure event.
            self->showToast(kLXDataErrorText);
        },
        LXRequestOptions::babyGenerate());
}

nlohmann::json LXBabyViewController::generateParameters() {
    // The shared request fields come first; gender and race are added on top of them.
    auto parameters = LXSessionManager::shareInstance().requestParameters();
    switch (gender) {
        case LXGenderType::Girl:
            parameters["gender"] = "FEMALE";
            break;
        case LXGenderType::Boy:
            parameters["gender"] = "MALE";
            break;
        case LXGenderType::Random:
            // Random sends MALE only when randomBit exists and returns true. An empty randomBit
            // always gives FEMALE, and a new bit is drawn for each submission.
            parameters["gender"] = randomBit && randomBit() ? "MALE" : "FEMALE";
            break;
    }
    parameters["race"] = LXEthnicityRaceValue(ethnicty);
    return parameters;
}

void LXBabyViewController::missingData() {
    // Logs the missing-key failure and shows the generic data-error toast. A server failure
    // reaches this after its own event, so it records two events.
    LXLogEventManager::logEventWithLogName("baby_uploadFiles_failed", LXMissingKeyEventParameters());
    showToast(kLXDataErrorText);
}

void LXBabyViewController::handleGenerateAnswer(const std::optional<nlohmann::json>& answer) {
    const auto envelope = LXReadEnvelope(answer);
    // A server failure is logged with its code and then reported as missing data.
    if (envelope.result == LXEnvelopeResult::serverFailure) {
        LXLogEventManager::logEventWithLogName("baby_uploadFiles_failed",
                                               LXCodeNot0EventParameters(envelope.code));
        missingData();
        return;
    }
    const auto kind = model ? model->category : LXServerTemplateActionType::UN_KNOWN;
    // AI_BABY reads processId and AI_BABY_BATCH reads batchProcessId. Any other category has no
    // key, so it always ends in missingData.
    const char* key = kind == LXServerTemplateActionType::AI_BABY         ? "processId"
                      : kind == LXServerTemplateActionType::AI_BABY_BATCH ? "batchProcessId"
                                                                          : nullptr;
    const auto identifier = key ? LXProcessIdentifier(answer, key, true) : std::nullopt;
    if (!identifier) {
        missingData();
        return;
    }
    std::vector<platform::Image> photos;
    // The parents' images are passed only as a pair; if either is missing, the progress screen
    // gets an empty list.
    if (fatherImage && motherImage) {
        photos = {*fatherImage, *motherImage};
    }
    openProgress(std::move(photos), *identifier);
}

nlohmann::json LXBabyViewController::viewState() const {
    auto state = baseViewState();
    state["fatherAddView"] = fatherAddView.viewState();
    state["motherAddView"] = motherAddView.viewState();
    state["genderIcon"] = "ic_baby_baby";
    state["genderTitle"] = LXLocalizedString("Select Baby's Gender");
    auto buttons = nlohmann::json::array();
    // Each button is styled from whether it is selected. A selected Girl button gets #E8557F for
    // its text and border at full opacity, and for its background at 0.15. An unselected button
    // gets kUnselectedColor with its border at 0.3 and a transparent background.
    for (const auto type : {LXGenderType::Random, LXGenderType::Girl, LXGenderType::Boy}) {
        const bool selected = type == gender;
        const char* color = selected ? genderColor(type) : kUnselectedColor;
        buttons.push_back({{"title", LXLocalizedString(LXGenderTitle(type))},
                           {"icon", genderIcon(type)},
                           {"selected", selected},
                           {"borderColor", color},
                           {"borderOpacity", selected ? 1.0 : 0.3},
                           {"backgroundColor", selected ? color : "transparent"},
                           {"backgroundOpacity", selected ? 0.15 : 0.0},
                           {"textColor", color}});
    }
    state["genderButtons"] = buttons;
    state["ethnicityView"] = ethnicityView.viewState();
    return state;
}

void LXBabyViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    // Reads the index only for the actions that use it.
    auto index = [&args] { return platform::ui::gestureIndex(args, "index"); };
    if (action == "addFather") {
        // The add and delete gestures go through the slot views, which hold the actions set in
        // viewDidLoad.
        fatherAddView.tapped();
    } else if (action == "addMother") {
        motherAddView.tapped();
    } else if (action == "deleteFather") {
        fatherAddView.deleteTapped();
    } else if (action == "deleteMother") {
        motherAddView.deleteTapped();
    } else if (action == "selectGender") {
        // Indices above 2 are dropped. The index is then cast straight to LXGenderType, so it
        // depends on the enum's numeric values.
        if (auto i = index(); i && *i <= 2) {
            selectGender(static_cast<LXGenderType>(*i));
        }
    } else if (action == "selectEthnicity") {
        if (auto i = index()) {
            // The ethnicity view receives the index unchecked, and its callback updates ethnicty.
            ethnicityView.selectItem(*i);
        }
    } else {
        // Unknown actions go to the template base controller.
        LXTemplateBaseViewController::handleGesture(action, args);
    }
}

}  // namespace pictavo
