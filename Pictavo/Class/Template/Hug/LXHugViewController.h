#pragma once

// The hug creation screen: the photos of two people.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Pictavo/Class/Template/Base/LXTemplateAddPhotoView.h"
#include "Pictavo/Class/Template/Base/LXTemplateBaseViewController.h"
#include "Platform/UrlLoading.h"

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
    // Starts a submission with a new address list: asks for an upload token, then uploads both
    // photos at once.
    void startUpload();
    // The multipart generation request with the two addresses.
    void generate(std::vector<std::string> faces);
    // The addresses collected by the current submission, in the order the uploads finished.
    std::vector<std::string> uploadedAddresses() const;

    // The form fields of the generation request (the "faces" parts follow them).
    nlohmann::json generateParameters() const;

    bool currentImageIsFirst = true;
    std::optional<std::string> firstImageData;
    std::optional<platform::Image> firstImage;
    std::optional<std::string> secondImageData;
    std::optional<platform::Image> secondImage;
    // The addresses of one submission. Appended on the upload completion queue, so it is a list of
    // its own with its own lock; each submission starts a new one, so a late upload of an earlier
    // submission never reaches the current list.
    struct URLList {
        std::mutex mutex;
        std::vector<std::string> urls;
    };
    std::shared_ptr<URLList> filePickerURLArray = std::make_shared<URLList>();
    LXTemplateAddPhotoView firstAddView;
    LXTemplateAddPhotoView secondAddView;

  protected:
    void didTakePhoto(CompressedPhoto photo, std::filesystem::path file) override;

  private:
    // Sends one upload of a submission; its address is appended to that submission's `list`, and
    // the list's second address starts the generation request.
    void uploadPhoto(const std::string& token, const std::string& bytes,
                     const std::shared_ptr<URLList>& list);

    // Uploads in flight by number: a second Continue does not cancel the first one's uploads.
    std::map<int, platform::UrlTaskHandle> uploads_;
    int nextUpload_ = 0;
};

}  // namespace pictavo
