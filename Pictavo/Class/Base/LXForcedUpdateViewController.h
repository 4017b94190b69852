#pragma once

// The blocking screen of a forced update: the launch screen's look filling the window and an alert
// whose only action opens the store page. The alert comes back each time the screen is shown and
// each time the application returns to the foreground, unless something is already presented; the
// screen has no way out.

#include <memory>
#include <string>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Platform/NotificationCenter.h"

namespace pictavo {

class LXForcedUpdateViewController : public LXBaseViewController {
  public:
    explicit LXForcedUpdateViewController(std::string storeUrl);

    std::string viewName() const override { return "LXForcedUpdateView"; }
    nlohmann::json viewState() const override;
    void viewDidLoad() override;
    void viewDidAppear() override;

    const std::string& storeUrl() const { return storeUrl_; }
    // Presents the alert unless the window already shows one or a screen is presented over this one.
    void presentAlertIfNeeded();

  private:
    std::string storeUrl_;
    std::unique_ptr<platform::NotificationCenter::Observation> foregroundObserver_;
    bool waitingForAlerts_ = false;
};

}  // namespace pictavo
