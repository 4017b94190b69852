/*
 * Gives every screen its tips, toast and loading indicator, each drawn on the screen's current
 * window from the main queue and dropped when the screen or window has gone, together with its
 * layout height and the fields it adds to its snapshot.
 */
#include "Pictavo/Class/Base/LXBaseViewController.h"

#include "Pictavo/Class/Base/LXTipView.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/Services.h"
#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/Window.h"

namespace pictavo {

namespace {

// Shows the tip `text()` makes, on the main queue: texts are looked up there, where the display
// language lives, whichever thread asks.
void showTipOnMain(std::weak_ptr<const platform::ui::Screen> weak, std::function<std::string()> text,
                   int offsetY, double seconds) {
    // A weak pointer lets a tip queued from another thread be skipped when the screen has been
    // released in the meantime.
    auto show = [weak = std::move(weak), text = std::move(text), offsetY, seconds] {
        if (auto self = weak.lock()) {
            if (auto window = self->window()) {
                // text() is called here, inside the main-queue work, so the toast's lookup happens
                // on the main queue.
                LXTipView(text(), seconds).show(*window, offsetY);
            }
        }
    };
    const auto& main = platform::services().mainQueue;
    if (main->isMain()) {
        show();
    } else {
        main->async(std::move(show));
    }
}

}  // namespace

void LXBaseViewController::showTip(const std::string& text, int offsetY, double seconds) const {
    showTipOnMain(
        weak_from_this(), [text] { return text; }, offsetY, seconds);
}

double LXBaseViewController::layoutHeight() const {
    if (const auto shown = window()) {
        return shown->size().height;
    }
    const auto& device = platform::services().device;
    // With neither a window nor a device the height is 0.
    return device ? device->screenSize().height : 0;
}

void LXBaseViewController::showToast(const std::string& english) const {
    showTipOnMain(
        weak_from_this(), [english] { return LXLocalizedString(english); }, 0, 4);
}

void LXBaseViewController::showLoading(const std::string& text) const {
    std::weak_ptr<const Screen> weak = weak_from_this();
    // Posted even from the main queue, so a hideLoading posted later from the same thread runs
    // after it.
    platform::services().mainQueue->async([weak, text] {
        if (auto self = weak.lock()) {
            if (auto window = self->window()) {
                window->showLoading({text, 2, 20});
            }
        }
    });
}

void LXBaseViewController::hideLoading() const {
    std::weak_ptr<const Screen> weak = weak_from_this();
    platform::services().mainQueue->async([weak] {
        if (auto self = weak.lock()) {
            if (auto window = self->window()) {
                window->hideLoading();
            }
        }
    });
}

void LXBaseViewController::didReceiveMemoryWarning() {
    // The image loader's caches join here when the image loader lands.
}

nlohmann::json LXBaseViewController::snapshot(platform::ui::SnapshotDetail detail) const {
    auto node = Screen::snapshot(detail);
    node["backgroundColor"] = "#000000";
    node["orientation"] = "portrait";
    // backButton is true only when it is allowed, the screen is in a navigation stack and the
    // stack holds more than one screen; for example, after one push the stack size is 2 and it
    // reports true.
    node["navigationBar"] = {{"style", navigationBarStyle == LXNavigationBarStyle::White ? "white" : "dark"},
                             {"title", title},
                             {"backButton", showsBackButton && navigationController() &&
                                                navigationController()->screens().size() > 1}};
    return node;
}

void LXBaseViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    Screen::handleGesture(action, args);  // "back" pops
}

}  // namespace pictavo
