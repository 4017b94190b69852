/*
 * Keeps one tracker that polls the status of generation tasks no progress screen is watching, and
 * turns each task's end into a Board refresh and, where asked for, a user notification. Progress
 * screens report to it through screenShows, screenLeft and screenSawEnd, and follow adds a task
 * directly. Three sets hold the state: followed_ has the tasks still polled, onScreen_ the IDs a
 * screen polls itself, and ended_ the IDs that are never followed again. updateTimer runs after
 * each change to these, so the repeating timer runs while at least one followed task is off screen
 * and is stopped otherwise.
 */
#include "Pictavo/Class/Template/Process/LXCreationTracker.h"

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"
#include "Pictavo/Class/Template/Process/LXTemplateProcessViewController.h"
#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"
#include "Platform/ui/TabContainer.h"

namespace pictavo {

namespace {

// Index of the Board's tab in the tab container; openInTabs stops when the container has no screen
// at this index.
constexpr std::size_t kBoardTab = 1;

}  // namespace

// Every caller shares this one tracker, so progress screens and the Board see the same followed
// set.
LXCreationTracker& LXCreationTracker::shareInstance() {
    return platform::SharedInstance<LXCreationTracker>::get();
}

// Without a notification center no lifecycle observation is made and active_ stays true, so
// screenSawEnd then never notifies the user.
LXCreationTracker::LXCreationTracker() {
    const auto& center = platform::services().notificationCenter;
    if (!center) {
        return;
    }
    // The observations are this tracker's own and end with it.
    becameActive_ = center->addObserver(platform::notifications::kDidBecomeActive,
                                        [this](const platform::Notification&) { active_ = true; });
    resignsActive_ = center->addObserver(platform::notifications::kWillResignActive,
                                         [this](const platform::Notification&) { active_ = false; });
}

// Invalidates a running timer before the tracker goes away.
LXCreationTracker::~LXCreationTracker() {
    if (timer_) {
        timer_->invalidate();
    }
}

// A followed task with this ID stays in followed_, but poll skips it and followedCount leaves it
// out, so the timer can stop while the screen polls.
void LXCreationTracker::screenShows(const std::string& ID) {
    platform::checkMainQueue("LXCreationTracker::screenShows");
    onScreen_.insert(ID);
    updateTimer();
}

void LXCreationTracker::screenLeft(const Task& task) {
    platform::checkMainQueue("LXCreationTracker::screenLeft");
    // The ID leaves onScreen_ before follow and updateTimer, so the task already counts as off
    // screen when the timer is decided; follow ignores a task that is already followed or has
    // ended.
    onScreen_.erase(task.ID);
    follow(task);
    updateTimer();
}

void LXCreationTracker::follow(Task task) {
    platform::checkMainQueue("LXCreationTracker::follow");
    // An empty ID, an UN_KNOWN kind (no status address), an ended ID or a duplicate is ignored, so
    // each ID has at most one entry.
    if (task.ID.empty() || task.kind == LXServerTemplateActionType::UN_KNOWN || ended_.count(task.ID) != 0 ||
        followed_.count(task.ID) != 0) {
        return;
    }
    // The ID is copied before the task is moved into its entry.
    const std::string ID = task.ID;
    followed_.emplace(ID, Followed{std::move(task)});
    updateTimer();
}

void LXCreationTracker::screenSawEnd(const Task& task, bool succeeded) {
    platform::checkMainQueue("LXCreationTracker::screenSawEnd");
    onScreen_.erase(task.ID);
    // The screen opens the result itself; the notification's click only brings the window back.
    ended(task, succeeded, !active_, false);
}

bool LXCreationTracker::isFollowing(const std::string& ID) const {
    return followed_.count(ID) != 0;
}

// Counts followed entries not in onScreen_: with tasks A and B followed and A shown by a screen,
// the count is 1; this is what poll asks for and what keeps the timer running.
std::size_t LXCreationTracker::followedCount() const {
    std::size_t count = 0;
    for (const auto& [ID, entry] : followed_) {
        count += onScreen_.count(ID) == 0 ? 1 : 0;
    }
    return count;
}

// Starts the timer when the count becomes positive, stops and drops it at zero, and otherwise
// leaves a running timer alone so rounds keep their 5-second spacing.
void LXCreationTracker::updateTimer() {
    if (followedCount() == 0) {
        if (timer_) {
            timer_->invalidate();
            timer_.reset();
        }
        return;
    }
    if (timer_) {
        return;
    }
    // The timer captures only a weak pointer, so a firing after the tracker is gone does nothing.
    std::weak_ptr<LXCreationTracker> weak = weak_from_this();
    timer_ =
        platform::services().mainQueue->scheduleRepeating(kPollInterval, std::chrono::seconds(0), [weak] {
            if (auto self = weak.lock()) {
                self->poll();
            }
        });
}

void LXCreationTracker::poll() {
    std::weak_ptr<LXCreationTracker> weak = weak_from_this();
    // Sends one status request per followed, off-screen task with none pending; asking is set
    // before the request and cleared in handleAnswer, so an answer slower than a round does not
    // stack requests.
    for (auto& [key, entry] : followed_) {
        if (entry.asking || onScreen_.count(key) != 0) {
            continue;
        }
        entry.asking = true;
        const std::string ID = key;  // a copy the callbacks capture
        // detail is false since only processStatus is read; the failure handler also reaches
        // handleAnswer, with nullopt, so asking is cleared either way.
        LXTemplateProcessViewController::fetchStatus(
            entry.task.kind, ID, false,
            [weak, ID](const LXSessionTask&, const std::optional<nlohmann::json>& answer) {
                if (auto self = weak.lock()) {
                    self->handleAnswer(ID, answer);
                }
            },
            [weak, ID](const LXSessionTask&, const LXSessionError&) {
                if (auto self = weak.lock()) {
                    self->handleAnswer(ID, std::nullopt);
                }
            });
    }
}

void LXCreationTracker::handleAnswer(const std::string& ID, const std::optional<nlohmann::json>& answer) {
    const auto it = followed_.find(ID);
    // An answer for an ID that is no longer followed, because it ended meanwhile, is dropped.
    if (it == followed_.end()) {
        return;
    }
    // Cleared first, so the next round asks again whatever this answer holds.
    it->second.asking = false;
    const auto envelope = LXReadEnvelope(answer);
    // Anything but an ok envelope with a decodable processStatus gives no process.
    const auto process =
        envelope.result == LXEnvelopeResult::ok ? LXProcessModel::decode(envelope.data) : std::nullopt;
    if (!process || isInProgress(process->processStatus)) {
        return;  // running, or no usable answer: asked again at the next round
    }
    // Copied, because ended erases the map entry this refers to.
    const Task task = it->second.task;
    // An end found by polling always asks for a notification that opens the result on click.
    ended(task, process->processStatus == LXGenerationStatus::SUCCEEDED, true, true);
}

void LXCreationTracker::ended(const Task& task, bool succeeded, bool notifyUser, bool opensOnClick) {
    // The entry is erased before the post, so a Board refreshing on it sees isFollowing false;
    // ended_ keeps the ID so later follow calls are ignored.
    followed_.erase(task.ID);
    ended_.insert(task.ID);
    updateTimer();
    platform::services().notificationCenter->post(kLXCreationEndedNotification);
    const auto& notifications = platform::services().userNotifications;
    // Without notifyUser or a user-notification service, the Board refresh is the only effect.
    if (!notifyUser || !notifications) {
        return;
    }
    platform::UserNotification notification;
    notification.title =
        LXLocalizedString(succeeded ? "Your AI photo is ready!" : "Failed to generate, please resubmit.");
    notification.body = task.title;
    // The click handler holds a weak pointer and copies of task and succeeded; openTask is read at
    // click time and called only if set and opensOnClick was requested.
    std::weak_ptr<LXCreationTracker> weak = weak_from_this();
    notifications->post(notification, [weak, task, succeeded, opensOnClick] {
        auto self = weak.lock();
        if (self && opensOnClick && self->openTask) {
            self->openTask(task, succeeded);
        }
    });
}

void LXCreationTracker::openInTabs(platform::ui::TabContainer& tabs, const Task& task, bool succeeded) {
    // Fewer than two tabs, or a Board tab that is not an LXBaseNavigationController, stop early;
    // otherwise the Board tab is selected and its stack popped to the root.
    if (tabs.screens().size() <= kBoardTab) {
        return;
    }
    tabs.setSelectedIndex(kBoardTab);
    auto nav = std::dynamic_pointer_cast<LXBaseNavigationController>(tabs.screens()[kBoardTab]);
    if (!nav) {
        return;
    }
    nav->popToRoot();
    if (!succeeded) {
        return;  // the Board lists the failed task
    }
    auto result = LXTemplateDetailViewController::make(task.kind);
    // When make gives nothing for this kind, the Board alone stays shown.
    if (!result) {
        return;
    }
    result->type = task.kind;
    result->ID = task.ID;
    result->isShowRecreate = false;
    nav->pushViewController(result);
}

}  // namespace pictavo
