#pragma once

// What the three creation screens share: the template, the top bar, and the intake of a photo from
// a slot tap to a compressed photo in the slot (the media-source sheet, the chosen picker, and the
// compression off the main queue).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Pictavo/Class/Design/Model/LXSubModel.h"
#include "Pictavo/Class/Template/Base/LXImageCompressor.h"
#include "Pictavo/Class/Template/Base/LXTemplateNavBgView.h"
#include "Pictavo/Class/Template/Base/LXTemplateSelectImageSheetType.h"
#include "Platform/Image.h"

namespace pictavo {

class LXImagePickerController;

// The task identifier of a generation answer: "code" 0, a "data" object and a text under `key`
// (not empty when `nonEmpty`); nullopt otherwise.
std::optional<std::string> LXProcessIdentifier(const std::optional<nlohmann::json>& answer, const char* key,
                                               bool nonEmpty = false);

class LXTemplateBaseViewController : public LXBaseViewController {
  public:
    LXTemplateBaseViewController();
    ~LXTemplateBaseViewController() override;

    void viewDidLoad() override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;

    // Presents the media-source sheet; its choice runs chooseSource.
    void presentSelectImageSheet();
    // Records the choice and opens the matching picker (after the permission check for the camera
    // and the photo library).
    void chooseSource(LXTemplateSelectImageSheetType type);
    // Compresses `image` on the background queue and hands the result to the slot being filled.
    void takePhoto(platform::Image image);

    // The pickers' results.
    void imagePickerDidFinish(LXImagePickerController& picker, std::optional<platform::Image> image);
    void documentPickerDidPick(const std::vector<std::filesystem::path>& urls);

    // The back button: pops this screen.
    void backTapped();

    std::optional<LXSubModel> model;
    LXTemplateNavBgView navView;

    // Starts access to a file the file browser picked; false when access is refused. By default
    // refused when this process may not read the file (an absent file is left to the read).
    std::function<bool(const std::filesystem::path&)> startAccessingFile;

    // True from the moment a submission starts until it ends (success or failure).
    bool isUploading = false;

    // How many photo compressions are running (they finish on the main queue).
    int pendingPhotos() const { return pendingPhotos_; }

  protected:
    // A compressed photo arrived on the main queue; `file` is its JPEG in the caches (empty when the
    // photo has no bytes). Stores it in the slot being filled and shows it there.
    virtual void didTakePhoto(CompressedPhoto photo, std::filesystem::path file) = 0;
    // Continue: checks what the screen needs and then submits.
    virtual void continueTapped() = 0;

    // The view state every creation screen starts from.
    nlohmann::json baseViewState() const;
    // A toast looked up in the display language, shown for 2 seconds.
    void showLocalizedTip(const std::string& english) const;
    // Ends a submission: isUploading false, the loading indicator hidden and, when asked, the
    // network-error toast.
    void endSubmission(bool showError);
    // The request parameters with every key of the template's params they do not already have.
    nlohmann::json parametersWithTemplateParams() const;
    // The file store's address; nullopt when it cannot be used, and the submission is then ended
    // like any other failure.
    std::optional<std::string> uploadAddress();
    // The answer of a sticker or hug generation: with a "processId" the progress screen opens with
    // `photos`; otherwise the submission ends with the network-error toast.
    void finishGeneration(const std::optional<nlohmann::json>& answer, std::vector<platform::Image> photos);
    // Schedules on the main queue the push of the progress screen with the submitted photos, the
    // task's identifier and a copy of the template.
    void openProgress(std::vector<platform::Image> photos, std::string ID);
    // Removes a slot's earlier picture file.
    void forgetPhotoFile(const std::filesystem::path& file);

  private:
    void presentPicker(std::shared_ptr<LXBaseViewController> picker);

    int pendingPhotos_ = 0;
    std::vector<std::filesystem::path> photoFiles_;
};

}  // namespace pictavo
