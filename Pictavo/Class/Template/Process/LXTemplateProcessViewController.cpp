/*
 * Runs the progress screen of one generation task: viewDidLoad registers the photos, starts a
 * 5-second repeating poll and reports the ID to LXCreationTracker, and each poll answer either
 * keeps waiting, opens the result screen, or shows a toast and pops to the root. waiting_ is the
 * gate all these paths share: poll and handlePollAnswer do nothing once it is false, and every
 * ending clears it. Leaving the navigation stack while still waiting hands the task to the tracker
 * instead. viewState exposes the submitted photos, whose shown index moves every 10 seconds once
 * the screen has appeared.
 */
#include "Pictavo/Class/Template/Process/LXTemplateProcessViewController.h"

#include <algorithm>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"
#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/Window.h"

namespace pictavo {

LXTemplateProcessViewController::LXTemplateProcessViewController() {
    showsBackButton = false;
    hidesBottomBarWhenPushed = true;
}

// Ends polling when the screen is destroyed.
LXTemplateProcessViewController::~LXTemplateProcessViewController() {
    stopTimer();
}

LXServerTemplateActionType LXTemplateProcessViewController::kind() const {
    // Without a model the kind is UN_KNOWN, which openResult treats as having no result screen.
    return model ? model->category : LXServerTemplateActionType::UN_KNOWN;
}

void LXTemplateProcessViewController::viewDidLoad() {
    // Each image is registered with MemoryImages; photos_ keeps the handles whose urls viewState
    // sends.
    for (const auto& image : imageArray) {
        photos_.push_back(platform::MemoryImages::shared().add(image));
    }
    const auto weak = weakSelf<LXTemplateProcessViewController>();
    // The repeating timer holds only a weak pointer, so it does not keep the screen alive.
    loopTimer =
        platform::services().mainQueue->scheduleRepeating(kPollInterval, std::chrono::seconds(0), [weak] {
            if (auto self = weak.lock()) {
                self->poll();
            }
        });
    // Tells the Board a new task exists before any status answer.
    platform::services().notificationCenter->post(kLXBoardChangeNotification);
    // Without an ID the tracker is not told; the first poll then stops polling and pops through
    // fetchStatus.
    if (ID) {
        LXCreationTracker::shareInstance().screenShows(*ID);
    }
}

void LXTemplateProcessViewController::viewDidAppear() {
    // schedulePhotoChange ignores calls while a change is pending, so appearing again does not
    // speed up the rotation.
    schedulePhotoChange();
}

void LXTemplateProcessViewController::viewDidDisappear() {
    // Taken off its stack (the user went back) while the task runs: the tracker follows it from now
    // on. Covered by another screen, it keeps following the task itself.
    auto nav = navigationController();
    // The screen counts as stacked while it is still among its navigation controller's screens: a
    // pushed result screen keeps it there, going back removes it.
    const bool stacked = nav && std::find(nav->screens().begin(), nav->screens().end(), shared_from_this()) !=
                                    nav->screens().end();
    // Only a screen still waiting hands off, so a task that ended or errored here is not handed to
    // the tracker; stopWaiting runs first so a late poll answer is dropped.
    if (waiting_ && !stacked) {
        stopWaiting();
        handOff();
    }
}

LXCreationTracker::Task LXTemplateProcessViewController::trackedTask() const {
    // The title is the template's modelName, empty when absent; an absent ID gives an empty
    // string, which follow ignores.
    return {ID.value_or(""), kind(), model && model->modelName ? *model->modelName : std::string()};
}

void LXTemplateProcessViewController::handOff() {
    if (ID) {
        LXCreationTracker::shareInstance().screenLeft(trackedTask());
    }
}

void LXTemplateProcessViewController::stopWaiting() {
    stopTimer();
    waiting_ = false;
}

void LXTemplateProcessViewController::schedulePhotoChange() {
    // Fewer than two photos leave nothing to rotate.
    if (imageArray.size() < 2 || photoChangeScheduled_) {
        return;
    }
    photoChangeScheduled_ = true;
    const auto weak = weakSelf<LXTemplateProcessViewController>();
    platform::services().mainQueue->asyncAfter(kPhotoChangePeriod, [weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->photoChangeScheduled_ = false;
        // Advances cyclically: with three photos the index goes 0, 1, 2, 0; photoChanges_ counts
        // every change and is sent by viewState.
        self->showImageIndex = (self->showImageIndex + 1) % static_cast<int>(self->imageArray.size());
        ++self->photoChanges_;
        self->setNeedsDisplay();
        // Re-arms itself, so the rotation goes on every 10 seconds until the screen is destroyed.
        self->schedulePhotoChange();
    });
}

void LXTemplateProcessViewController::fetchStatus(LXServerTemplateActionType kind, const std::string& ID,
                                                  bool detail, LXSessionSuccess success,
                                                  LXSessionFailure failure) {
    auto& session = LXSessionManager::shareInstance();
    auto parameters = session.requestParameters();
    parameters["detail"] = detail;
    // The ID is appended straight after the kind's status address, with no separator added here.
    session.GET(statusEndpointName(kind) + ID, parameters, std::move(success), std::move(failure));
}

void LXTemplateProcessViewController::fetchStatus(bool detail, LXSessionSuccess success,
                                                  LXSessionFailure failure) {
    // A screen without an ID ends with no request and no toast: polling stops, waiting ends and
    // the stack returns to the root.
    if (!ID) {
        stopTimer();
        waiting_ = false;
        popToRoot();
        return;
    }
    fetchStatus(kind(), *ID, detail, std::move(success), std::move(failure));
}

void LXTemplateProcessViewController::poll() {
    if (!waiting_) {
        return;
    }
    const auto weak = weakSelf<LXTemplateProcessViewController>();
    fetchStatus(
        false,
        [weak](const LXSessionTask&, const std::optional<nlohmann::json>& answer) {
            if (auto self = weak.lock()) {
                self->handlePollAnswer(answer);
            }
        },
        [](const LXSessionTask&, const LXSessionError&) {
            // A transport failure changes nothing: the next firing asks again.
        });
}

void LXTemplateProcessViewController::handlePollAnswer(const std::optional<nlohmann::json>& answer) {
    // Polls overlap when an answer takes longer than the interval: only the first deciding answer
    // counts, so a task never opens two result screens or pops twice.
    if (!waiting_) {
        return;
    }
    const auto envelope = LXReadEnvelope(answer);
    // noData and serverFailure both end with the toast and the pop; only serverFailure logs an
    // event named after the kind, with the server's code.
    if (envelope.result == LXEnvelopeResult::noData) {
        errorEnding();
        return;
    }
    if (envelope.result == LXEnvelopeResult::serverFailure) {
        LXLogEventManager::logEventWithLogName(
            "generationStatus_error" + LXServerTemplateActionTypeName(kind()),
            LXCodeNot0EventParameters(envelope.code));
        errorEnding();
        return;
    }
    const auto process =
        envelope.result == LXEnvelopeResult::ok ? LXProcessModel::decode(envelope.data) : std::nullopt;
    // An ok envelope whose data has no known processStatus is treated like a failed request.
    if (!process) {
        errorEnding();
        return;
    }
    platform::print("🔥 status -" + LXGenerationStatusName(process->processStatus));
    // A running task leaves waiting_ true, so the next firing asks again.
    if (isInProgress(process->processStatus)) {
        return;
    }
    const bool succeeded = process->processStatus == LXGenerationStatus::SUCCEEDED;
    // The tracker is told first, so it records the ID as ended and posts the Board notification
    // whether the task succeeded or not.
    if (ID) {
        LXCreationTracker::shareInstance().screenSawEnd(trackedTask(), succeeded);
    }
    // On success openResult clears waiting_ and the timer stops; any other final status (FAILED,
    // TIMEOUT, CANCEL, DEFAULT or UNKNOWN) ends like an unusable answer.
    if (succeeded) {
        openResult();
        stopTimer();
        return;
    }
    errorEnding();
}

void LXTemplateProcessViewController::errorEnding() {
    showToast(kLXNetworkErrorText);
    // Waiting ends before the pop, so a later viewDidDisappear sees waiting_ false and does not
    // hand the task to the tracker.
    stopWaiting();
    popToRoot();
}

void LXTemplateProcessViewController::stopTimer() {
    // Once the timer is gone, repeated calls do nothing.
    if (loopTimer) {
        loopTimer->invalidate();
        loopTimer.reset();
    }
}

void LXTemplateProcessViewController::popToRoot() {
    if (auto nav = navigationController()) {
        nav->popToRoot();
    }
}

void LXTemplateProcessViewController::openResult() {
    // Cleared first, so an overlapping poll answer cannot push a second result screen.
    waiting_ = false;
    const auto type = kind();
    if (!model || type == LXServerTemplateActionType::UN_KNOWN) {
        // Nothing can show this task: tell the user and take them back to where they started.
        showToast(kLXNetworkErrorText);
        stopTimer();
        popToRoot();
        return;
    }
    auto result = LXTemplateDetailViewController::make(type);
    result->type = type;
    result->ID = ID;
    // Recreate is offered here, unlike a result opened from the Board.
    result->isShowRecreate = true;
    // Pushes through LXBaseNavigationController when the stack is one, otherwise through the plain
    // push; with no navigation controller nothing opens.
    if (auto nav = std::dynamic_pointer_cast<LXBaseNavigationController>(navigationController())) {
        nav->pushViewController(result);
    } else if (auto plain = navigationController()) {
        plain->push(result);
    }
}

nlohmann::json LXTemplateProcessViewController::viewState() const {
    const auto& device = *platform::services().device;
    const double width = device.screenSize().width;
    // Sizes scale with screen width against a 375-wide layout: at width 375 the image is 343 by
    // 416, at 390 about 356.7 by 432.6.
    nlohmann::json state = {
        {"imageSize", {{"width", width * 343 / 375}, {"height", width * 416 / 375}}},
        {"frameColor", "#1A191D"},
        {"frameCornerRadius", 20},
        {"scanImage", "ic_base_animal_bg"},
        {"scanDistance", kScanDistance},
        {"scanSeconds", kScanSeconds},
        {"wipeSeconds", kPhotoWipeSeconds},
        {"title", LXLocalizedString("Generating AI...")},
        {"descFirst", LXLocalizedString("Please don't close the app or lock device. ")},
        {"descSecond", LXLocalizedString("And wait for 1-2 minutes")},
        {"photoChanges", photoChanges_},
        {"waiting", waiting_},
    };
    const auto count = static_cast<int>(photos_.size());
    if (count > 0) {
        // The shown photo is showImageIndex modulo the count, and previousPhoto the one before it
        // with wrap-around: with three photos and index 0, previousPhoto is photo 2.
        const int shown = showImageIndex % count;
        state["photo"] = photos_[static_cast<std::size_t>(shown)]->url();
        state["previousPhoto"] = photos_[static_cast<std::size_t>((shown + count - 1) % count)]->url();
    } else {
        // Without photos both keys are empty strings.
        state["photo"] = "";
        state["previousPhoto"] = "";
    }
    return state;
}

}  // namespace pictavo
