#pragma once

// The share sheet of one picture. On the desktop it offers what a user can do with a picture there:
// copy it to the clipboard, save it where they choose, open it in the default viewer. The phone's
// print, camera-roll, reading-list, Flickr, Vimeo and AirDrop activities are excluded (saving goes
// through the result screen's Download). It closes itself when the application resigns active.

#include <memory>
#include <string>
#include <vector>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Platform/Image.h"
#include "Platform/MemoryImages.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ShareService.h"

namespace pictavo {

class LXActivityViewController : public LXBaseViewController {
  public:
    // The activity types the sheet never offers.
    static const std::vector<std::string>& excludedActivityTypes();
    static const std::vector<platform::ShareActivity>& activities();

    explicit LXActivityViewController(platform::Image image);

    std::string viewName() const override { return "LXActivityView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    bool handleEscape() override;
    void viewDidLoad() override;

    // Runs an activity; `target` is the chosen file for saveAs. The sheet closes when it is done.
    void perform(platform::ShareActivity activity, const std::string& target = "");
    void cancel();

    const platform::Image& image() const { return image_; }

  private:
    // A file name for Save As: the application and the time, like a camera names its photos.
    std::string suggestedFileName() const;
    platform::Image image_;
    std::shared_ptr<platform::MemoryImages::Handle> preview_;
    std::unique_ptr<platform::NotificationCenter::Observation> resignObserver_;
    bool busy_ = false;
};

}  // namespace pictavo
