#pragma once

// The progress screen of a new generation task: tells the Board a task exists, shows the submitted
// photos under a scanning line, and asks for the task's status every 5 seconds until it succeeded
// (the result screen of its kind opens), failed, or the answer is unusable (toast, back to the root).
// A task the user leaves this screen of before it ended (going back) is left to LXCreationTracker,
// which tells the user when it ends; an end seen here is reported to the tracker too.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Pictavo/Class/Design/Model/LXSubModel.h"
#include "Pictavo/Class/Template/Process/LXCreationTracker.h"
#include "Pictavo/Class/Template/Process/LXProcessModel.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/Image.h"
#include "Platform/MemoryImages.h"
#include "Platform/RunTime.h"

namespace pictavo {

inline constexpr const char* kLXBoardChangeNotification = "kLXBoardChangeNotification";
// Posted by LXCreationTracker when a task it knows of has ended; the Board refreshes on it.
inline constexpr const char* kLXCreationEndedNotification = "LXCreationEndedNotification";

class LXTemplateProcessViewController : public LXBaseViewController {
  public:
    static constexpr auto kPollInterval = std::chrono::seconds(5);
    static constexpr auto kPhotoChangePeriod = std::chrono::seconds(10);
    static constexpr double kPhotoWipeSeconds = 0.2;
    static constexpr double kScanDistance = 471.0;
    static constexpr double kScanSeconds = 2.0;

    LXTemplateProcessViewController();
    ~LXTemplateProcessViewController() override;

    std::string viewName() const override { return "LXTemplateProcessView"; }
    nlohmann::json viewState() const override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

    // The status request of a task: the kind's status address followed by `ID`, the request
    // parameters and "detail". Handlers run on the main queue.
    static void fetchStatus(LXServerTemplateActionType kind, const std::string& ID, bool detail,
                            LXSessionSuccess success, LXSessionFailure failure);
    // This screen's request; without an `ID` it stops polling and pops to the root instead.
    void fetchStatus(bool detail, LXSessionSuccess success, LXSessionFailure failure);
    // Pushes the result screen of the task's kind.
    void openResult();

    std::vector<platform::Image> imageArray;
    int showImageIndex = 0;
    std::optional<LXSubModel> model;
    std::optional<std::string> ID;
    std::unique_ptr<platform::Timer> loopTimer;

    // True while the screen waits for the task (polling runs).
    bool isWaiting() const { return waiting_; }
    // The task's kind: the template's category, UN_KNOWN without one.
    LXServerTemplateActionType kind() const;

  private:
    // The task as the tracker knows it.
    LXCreationTracker::Task trackedTask() const;
    // Leaves the waiting state.
    void stopWaiting();
    // The task is left to the tracker.
    void handOff();
    void poll();
    void handlePollAnswer(const std::optional<nlohmann::json>& answer);
    void errorEnding();
    void stopTimer();
    void popToRoot();
    void schedulePhotoChange();

    bool waiting_ = true;
    bool photoChangeScheduled_ = false;
    int photoChanges_ = 0;
    std::vector<std::shared_ptr<platform::MemoryImages::Handle>> photos_;
};

}  // namespace pictavo
