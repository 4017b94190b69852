#include "Pictavo/Class/Base/LXForcedUpdateViewController.h"

#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/Services.h"
#include "Platform/ui/Window.h"

namespace pictavo {

LXForcedUpdateViewController::LXForcedUpdateViewController(std::string storeUrl)
    : storeUrl_(std::move(storeUrl)) {
    showsBackButton = false;
}

nlohmann::json LXForcedUpdateViewController::viewState() const {
    // The launch screen: the product's name on its violet mark.
    return {{"productName", "Lumora"}};
}

void LXForcedUpdateViewController::viewDidLoad() {
    const auto weak = weakSelf<LXForcedUpdateViewController>();
    foregroundObserver_ = platform::services().notificationCenter->addObserver(
        platform::notifications::kWillEnterForeground, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) {
                self->presentAlertIfNeeded();
            }
        });
}

void LXForcedUpdateViewController::viewDidAppear() {
    presentAlertIfNeeded();
}

void LXForcedUpdateViewController::presentAlertIfNeeded() {
    const auto window = this->window();
    if (!window || presentedScreen()) {
        return;
    }
    if (!window->alerts().empty()) {
        // Another alert (the rating dialog) is up: the screen has no way on without its own alert,
        // so it comes as soon as the other one has gone.
        if (!waitingForAlerts_) {
            waitingForAlerts_ = true;
            const auto weak = weakSelf<LXForcedUpdateViewController>();
            window->whenNoAlertIsShown([weak] {
                if (auto self = weak.lock()) {
                    self->waitingForAlerts_ = false;
                    self->presentAlertIfNeeded();
                }
            });
        }
        return;
    }
    platform::ui::Alert alert;
    alert.title = LXLocalizedString("Alert");
    alert.message = LXLocalizedString("New version available. Update Now.");
    alert.actions.push_back({LXLocalizedString("OK"), platform::ui::AlertActionStyle::Default,
                             [url = storeUrl_] { platform::services().urlOpener->open(url, {}); }});
    window->showAlert(std::move(alert));
}

}  // namespace pictavo
