#pragma once

// The baby creation screen: the father's and the mother's photos, the baby's gender and an
// ethnicity.

#include <functional>
#include <optional>
#include <string>

#include "Pictavo/Class/Template/Baby/LXEthnicityView.h"
#include "Pictavo/Class/Template/Base/LXTemplateAddPhotoView.h"
#include "Pictavo/Class/Template/Base/LXTemplateBaseViewController.h"

namespace pictavo {

class LXBabyViewController : public LXTemplateBaseViewController {
  public:
    static constexpr const char* kUnselectedColor = "#A1A1A1";

    LXBabyViewController();

    std::string viewName() const override { return "LXBabyView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    void viewDidLoad() override;

    // The chosen gender button's colour: #7451F6 for Random, #E8557F for Girl, #6697F6 for Boy.
    static const char* genderColor(LXGenderType gender);

    // The Random, Girl and Boy buttons: sets the gender, restyles, records "home_gender_select".
    void selectGender(LXGenderType chosen);
    // The parents' slots: choose the slot, record "home_addPhoto_click", present the source sheet.
    void fatherAddTapped();
    void motherAddTapped();
    void continueTapped() override;

    // The form fields of the generation request (the two photos follow as file parts).
    nlohmann::json generateParameters();
    // The random bit of a Random gender, drawn once per submission: 1 sends "MALE", 0 "FEMALE".
    std::function<bool()> randomBit;

    bool currentImageIsFather = true;
    std::optional<std::string> fatherImageData;
    std::optional<platform::Image> fatherImage;
    std::optional<std::string> motherImageData;
    std::optional<platform::Image> motherImage;
    LXGenderType gender = LXGenderType::Random;
    LXEthnicityType ethnicty = LXEthnicityType::other;
    LXTemplateAddPhotoView fatherAddView;
    LXTemplateAddPhotoView motherAddView;
    LXEthnicityView ethnicityView;

  protected:
    void didTakePhoto(CompressedPhoto photo, std::filesystem::path file) override;

  private:
    void addPhotoTapped();
    void handleGenerateAnswer(const std::optional<nlohmann::json>& answer);
    void missingData();
};

}  // namespace pictavo
