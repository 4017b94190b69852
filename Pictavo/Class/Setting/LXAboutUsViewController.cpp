/*
 * Serves the About Us page and its hidden diagnostics. viewState shows the logo, the name and the
 * localized version line. A "tripleTap" gesture, when debugOn is set and the page has a window,
 * shows an alert with the device, install, version, server mode and pending-record counts,
 * offering the server switch screen and a copy of the text. "tap" goes to tap(), and anything else
 * goes to the base controller.
 */
#include "Pictavo/Class/Setting/LXAboutUsViewController.h"

#include "Pictavo/Class/Base/MZServieChangeViewController.h"
#include "Pictavo/Managers/LXAccountManager.h"
#include "Pictavo/Managers/LXAppSettings.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Platform/Services.h"
#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/Window.h"
#include "QVRequestMonitor/QVRequestMonitorUploader.h"
#include "brindlestat/QVStats.h"
#include "brindlestat/QVStatsDatabase.h"

namespace pictavo {

namespace {

// Release and any value outside the enum give "Release"; "PreView" is the exact label shown.
const char* serverModeName(MZServerMode mode) {
    switch (mode) {
        case MZServerMode::Debug:
            return "Debug";
        case MZServerMode::Preview:
            return "PreView";
        case MZServerMode::Release:
            break;
    }
    return "Release";
}

}  // namespace

LXAboutUsViewController::LXAboutUsViewController() {
    title = LXLocalizedString("About Us");
    hidesBottomBarWhenPushed = true;
}

nlohmann::json LXAboutUsViewController::viewState() const {
    std::string version = LXLocalizedString("version %@");
    // The first %@ in the localized format is replaced by the app version.
    if (const auto at = version.find("%@"); at != std::string::npos) {
        version.replace(at, 2, LXAppVersion());
    }
    return {{"title", title}, {"logo", "launch_logo"}, {"name", "Lumora"}, {"version", version}};
}

std::string LXAboutUsViewController::diagnosticsText() {
    const auto& services = platform::services();
    // Missing sources are reported rather than failing: no device service gives "unknown", and no
    // stats instance or no monitor count gives "not started".
    const auto stats = brindlestat::QVStats::existingInstance();
    const auto vendor = services.device ? services.device->vendorIdentifier() : std::nullopt;
    const auto monitorEvents = qvmonitor::QVRequestMonitorUploader::waitingEventCount();
    return "Device ID: " + LXAccountManager::shareInstance().IDFA() +
           "\nInstall ID: " + vendor.value_or("unknown") + "\nVersion: " + LXAppVersion() +
           "\nServer: " + serverModeName(LXServerConfiger::shareInstance().serverMode()) +
           "\nAnalytics records waiting: " +
           (stats ? std::to_string(stats->database().logsCount()) : "not started") +
           "\nMonitor events waiting: " + (monitorEvents ? std::to_string(*monitorEvents) : "not started");
}

bool LXAboutUsViewController::tripleTap() {
    // With debug mode off or no window, nothing is shown and false is returned.
    if (!debugOn) {
        return false;
    }
    auto window = this->window();
    if (!window) {
        return false;
    }
    // The text is captured once, so Copy copies what was shown rather than fresh values.
    const std::string text = diagnosticsText();
    // The stack is held weakly, so the alert's action pushes only if the stack still exists.
    std::weak_ptr<platform::ui::NavigationStack> nav = navigationController();
    platform::ui::Alert alert;
    alert.title = "Diagnostics";
    alert.message = text;
    alert.actions = {{"Server switch", platform::ui::AlertActionStyle::Default,
                      [nav] {
                          if (auto stack = nav.lock()) {
                              stack->push(std::make_shared<MZServieChangeViewController>());
                          }
                      }},
                     {"Copy", platform::ui::AlertActionStyle::Default,
                      [text] { platform::services().pasteboard->setString(text); }},
                     {"Close", platform::ui::AlertActionStyle::Cancel, nullptr}};
    window->showAlert(std::move(alert));
    // The event is logged after the alert is handed to the window.
    LXLogEventManager::logEventWithLogName("lx_debugAlert_show");
    return true;
}

void LXAboutUsViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "tap") {
        tap();
    } else if (action == "tripleTap") {
        tripleTap();
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

}  // namespace pictavo
