#pragma once

// The sticker creation screen: one photo of the subject and the subject's sex.

#include <map>
#include <optional>
#include <string>

#include "Pictavo/Class/Design/Model/LXSexType.h"
#include "Pictavo/Class/Template/Base/LXTemplateAddPhotoView.h"
#include "Pictavo/Class/Template/Base/LXTemplateBaseViewController.h"
#include "Platform/UrlLoading.h"

namespace pictavo {

class LXStickersViewController : public LXTemplateBaseViewController {
  public:
    static constexpr const char* kUnselectedColor = "#2B2A2F";
    static constexpr const char* kAccentColor = "#7451F6";
    static constexpr double kSexButtonCornerRadius = 12;

    LXStickersViewController();

    std::string viewName() const override { return "LXStickersView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    void viewDidLoad() override;

    // The Girl and Boy buttons.
    void selectSex(LXSexType sex);
    // The photo slot: presents the media-source sheet.
    void addPhotoTapped();
    void continueTapped() override;
    // Asks for an upload token, then uploads the photo.
    void startUpload();
    // Sends one upload; its address goes to the generation request.
    void uploadPhoto(const std::string& token, const std::string& bytes);
    // The generation request with the photo's file address.
    void generate(const std::string& srcUrl);

    // The form fields of the generation request.
    nlohmann::json generateParameters(const std::string& srcUrl) const;

    std::optional<std::string> imageData;
    std::optional<platform::Image> image;
    LXSexType sex = LXSexType::male;
    LXTemplateAddPhotoView addView;

    // Whether a button shows as chosen: neither does until one is tapped, although `sex` starts male.
    bool femaleBtnSelected() const { return sexChosen_ && sex == LXSexType::female; }
    bool maleBtnSelected() const { return sexChosen_ && sex == LXSexType::male; }

  protected:
    void didTakePhoto(CompressedPhoto photo, std::filesystem::path file) override;

  private:
    bool sexChosen_ = false;
    // Uploads in flight by number: a second Continue does not cancel the first one's upload.
    std::map<int, platform::UrlTaskHandle> uploads_;
    int nextUpload_ = 0;
};

}  // namespace pictavo
