#pragma once

// The hug creation screen: the photos of two people.

#include <optional>
#include <string>
#include <vector>

#include "Pictavo/Class/Template/Base/LXTemplateAddPhotoView.h"
#include "Pictavo/Class/Template/Base/LXTemplateBaseViewController.h"

namespace pictavo {

class LXHugViewController : public LXTemplateBaseViewController {
  public:
    LXHugViewController();

    std::string viewName() const override { return "LXHugView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    void viewDidLoad() override;

    // The slots: choose which one the next photo fills, then present the media-source sheet.
    void firstAddTapped();
    void secondAddTapped();
    void continueTapped() override;

    bool currentImageIsFirst = true;
    std::optional<std::string> firstImageData;
    std::optional<platform::Image> firstImage;
    std::optional<std::string> secondImageData;
    std::optional<platform::Image> secondImage;
    bool isUploading = false;
    std::vector<std::string> filePickerURLArray;
    LXTemplateAddPhotoView firstAddView;
    LXTemplateAddPhotoView secondAddView;

  protected:
    void didTakePhoto(CompressedPhoto photo, std::filesystem::path file) override;
};

}  // namespace pictavo
