/*
 * Runs the desktop share sheet for one image. viewDidLoad registers the image with the in-memory
 * image store so the view can show it by URL, and it subscribes to the will-resign-active
 * notification so the sheet dismisses itself. The view reports choices through handleGesture,
 * which matches an activity by its platform name and calls perform. perform hands the image to the
 * share service with a completion, guarded by `busy_` so one activity runs at a time; it closes
 * the sheet on success and shows a toast on failure.
 */
#include "Pictavo/Class/Template/Detail/LXActivityViewController.h"

#include <chrono>
#include <ctime>

#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/Clock.h"
#include "Platform/PhotoLibrary.h"
#include "Platform/Services.h"

namespace pictavo {

namespace {

const char* activityTitle(platform::ShareActivity activity) {
    switch (activity) {
        case platform::ShareActivity::copy:
            return "Copy";
        case platform::ShareActivity::saveAs:
            return "Save As…";
        case platform::ShareActivity::openInViewer:
            return "Open in Viewer";
    }
    // Fallback for a value outside the three enumerators.
    return "Copy";
}

}  // namespace

const std::vector<std::string>& LXActivityViewController::excludedActivityTypes() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::vector<std::string> types{"print",        "saveToCameraRoll", "addToReadingList",
                                                "postToFlickr", "postToVimeo",      "airDrop"};
    return types;
}

const std::vector<platform::ShareActivity>& LXActivityViewController::activities() {
    static const std::vector<platform::ShareActivity> list{platform::ShareActivity::copy,
                                                           platform::ShareActivity::saveAs,
                                                           platform::ShareActivity::openInViewer};
    return list;
}

LXActivityViewController::LXActivityViewController(platform::Image image) : image_(std::move(image)) {
    presentsOverContext = true;
}

void LXActivityViewController::viewDidLoad() {
    // viewState reports this handle's URL, or an empty preview before this has run.
    preview_ = platform::MemoryImages::shared().add(image_);
    // The observer captures only a weak reference, so the notification center never keeps the
    // sheet alive, and a notification that arrives after the sheet is gone does nothing.
    const auto weak = weakSelf<LXActivityViewController>();
    resignObserver_ = platform::services().notificationCenter->addObserver(
        platform::notifications::kWillResignActive, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) {
                self->dismiss();
            }
        });
}

void LXActivityViewController::perform(platform::ShareActivity activity, const std::string& target) {
    auto service = platform::services().shareService;
    // With no share service, or while an earlier activity is still running, the request is
    // ignored, not queued.
    if (!service || busy_) {
        return;
    }
    if (activity == platform::ShareActivity::saveAs && target.empty()) {
        return;  // the user closed the file chooser
    }
    // Set before the call and cleared only in its completion, so a double tap cannot start a
    // second activity.
    busy_ = true;
    const auto weak = weakSelf<LXActivityViewController>();
    service->perform(activity, image_, target, [weak, activity](bool done, const std::string&) {
        auto self = weak.lock();
        // The sheet may already be gone when the service answers; then nothing is shown.
        if (!self) {
            return;
        }
        self->busy_ = false;
        if (!done) {
            // Open in Viewer fails when no viewer is available, so it has its own message; copy
            // and save failures both show "Save Failed". The sheet stays open for another choice.
            self->showToast(activity == platform::ShareActivity::openInViewer ? kLXNoViewerText
                                                                              : "Save Failed");
            return;
        }
        if (activity == platform::ShareActivity::copy) {
            self->showToast(kLXCopiedText);  // on the window, before the sheet closes
        }
        self->dismiss();
    });
}

std::string LXActivityViewController::suggestedFileName() const {
    const auto& clock = platform::services().clock;
    // The services' clock is preferred when one is set; without it, the system clock gives the
    // time.
    const auto now = clock ? clock->now() : std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char name[64];
    // A local time of 14:07:09 gives a name ending in _14.07.09.jpg; the whole name is 30
    // characters, well inside the 64-byte buffer.
    std::strftime(name, sizeof name, "Lumora_%Y-%m-%d_%H.%M.%S.jpg", &local);
    return name;
}

void LXActivityViewController::cancel() {
    dismiss();
}

nlohmann::json LXActivityViewController::viewState() const {
    auto items = nlohmann::json::array();
    for (const auto activity : activities()) {
        items.push_back({{"name", platform::shareActivityName(activity)},
                         {"title", LXLocalizedString(activityTitle(activity))}});
    }
    nlohmann::json state{{"preview", preview_ ? preview_->url() : ""},
                         {"activities", std::move(items)},
                         {"cancelTitle", LXLocalizedString("Cancel")},
                         {"excluded", excludedActivityTypes()},
                         {"saveName", suggestedFileName()}};
    // Save As opens where Download saves, the user's Pictures folder, rather than wherever the
    // application was started from.
    if (const auto& library = platform::services().photoLibrary) {
        // An empty folder path leaves "saveFolder" out of the state.
        if (const auto folder = library->folder(); !folder.empty()) {
            state["saveFolder"] = folder.string();
        }
    }
    return state;
}

void LXActivityViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "cancel") {
        cancel();
        return;
    }
    if (action == "saveAsUnavailable") {
        // The desktop could not show its file chooser: say so, and keep the sheet for another choice.
        showToast("The file chooser could not be opened.");
        return;
    }
    // An activity gesture needs an object with a string name. A missing or non-string target
    // becomes empty, which perform treats as a closed chooser for Save As.
    if (action == "activity" && args.is_object() && args.contains("name") && args["name"].is_string()) {
        const auto name = args["name"].get<std::string>();
        std::string target;
        if (args.contains("target") && args["target"].is_string()) {
            target = args["target"].get<std::string>();
        }
        for (const auto activity : activities()) {
            if (name == platform::shareActivityName(activity)) {
                perform(activity, target);
                return;
            }
        }
        // A name that matches none of the offered activities is ignored and not passed on to the
        // base controller.
        return;
    }
    LXBaseViewController::handleGesture(action, args);
}

// Escape cancels the sheet and reports the key as handled.
bool LXActivityViewController::handleEscape() {
    cancel();
    return true;
}

}  // namespace pictavo
