#pragma once

// Follows the creations no progress screen shows: a task whose progress screen was left before the
// task ended, and every running task the Board lists. Every 5 seconds it asks for the status of
// each (one request per task at a time; a transport failure or an unusable answer asks again at the
// next round). When a task has ended, the Board is told ("LXCreationEndedNotification") and the user
// gets a desktop notification ("Your AI photo is ready!", or that it failed) whose click opens the
// result (a failed task: the Board). A progress screen follows its own task; when it sees the task
// end while the window is not active, the notification comes too. Main queue only.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Managers/LXServerTemplateActionType.h"
#include "Platform/NotificationCenter.h"
#include "Platform/RunTime.h"

namespace platform::ui {
class TabContainer;
}

namespace pictavo {

class LXCreationTracker : public std::enable_shared_from_this<LXCreationTracker> {
  public:
    struct Task {
        std::string ID;
        LXServerTemplateActionType kind = LXServerTemplateActionType::UN_KNOWN;
        std::string title;  // the template's name, shown in the notification
    };
    static constexpr auto kPollInterval = std::chrono::seconds(5);

    static LXCreationTracker& shareInstance();
    LXCreationTracker();
    ~LXCreationTracker();
    LXCreationTracker(const LXCreationTracker&) = delete;
    LXCreationTracker& operator=(const LXCreationTracker&) = delete;

    // A progress screen shows the task `ID` and follows it itself.
    void screenShows(const std::string& ID);
    // The progress screen of `task` stopped following it before it ended: it is followed here.
    void screenLeft(const Task& task);
    // Follows `task` until it ends. Nothing when it is followed already, has ended, or its kind has
    // no status address.
    void follow(Task task);
    // The progress screen of `task` saw it end. The Board is told; while the window is not active
    // the user is notified too (the click brings the window, where the screen shows the result).
    void screenSawEnd(const Task& task, bool succeeded);

    bool isFollowing(const std::string& ID) const;
    // Tasks asked for at each round (followed and not shown by a progress screen).
    std::size_t followedCount() const;
    // Follows the lifecycle notifications; true until the window resigns active.
    bool windowActive() const { return active_; }

    // What a click on the notification of an ended task opens; set by the application delegate.
    std::function<void(const Task& task, bool succeeded)> openTask;

    // Opens an ended task in the tab bar: the Board's tab with its stack back to the Board, and the
    // result screen of a task that succeeded pushed on it (without Recreate, as from the Board).
    static void openInTabs(platform::ui::TabContainer& tabs, const Task& task, bool succeeded);

  private:
    struct Followed {
        Task task;
        bool asking = false;
    };
    void ended(const Task& task, bool succeeded, bool notifyUser, bool opensOnClick);
    void poll();
    void handleAnswer(const std::string& ID, const std::optional<nlohmann::json>& answer);
    void updateTimer();

    std::map<std::string, Followed> followed_;
    std::set<std::string> onScreen_;
    std::set<std::string> ended_;
    std::unique_ptr<platform::Timer> timer_;
    bool active_ = true;
    std::unique_ptr<platform::NotificationCenter::Observation> becameActive_;
    std::unique_ptr<platform::NotificationCenter::Observation> resignsActive_;
};

}  // namespace pictavo
