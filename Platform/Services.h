#pragma once

// The platform services of the process, installed once by the entry point (or a test) before the
// application starts. Every layer above reaches the platform through here.

#include <functional>
#include <memory>
#include <string>

#include "Platform/Clock.h"
#include "Platform/Device.h"
#include "Platform/MailComposer.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Pasteboard.h"
#include "Platform/Permissions.h"
#include "Platform/PhotoLibrary.h"
#include "Platform/Reachability.h"
#include "Platform/RunTime.h"
#include "Platform/SerialQueue.h"
#include "Platform/ShareService.h"
#include "Platform/Storage.h"
#include "Platform/StoreReview.h"
#include "Platform/UrlLoading.h"
#include "Platform/UrlOpener.h"
#include "Platform/UserNotifications.h"
#include "Platform/WebView.h"
#include "Platform/ui/Window.h"

namespace platform {

// Shows the window the application made key and visible (the front end), or records it (tests).
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual void show(std::shared_ptr<ui::Window> window) = 0;
};

struct Services {
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<NotificationCenter> notificationCenter;
    std::shared_ptr<BackgroundQueue> backgroundQueue;
    std::shared_ptr<UrlLoader> urlLoader;
    std::shared_ptr<UserDefaults> userDefaults;
    // Opens an app-group defaults suite; null when the suite cannot be opened.
    std::function<std::shared_ptr<UserDefaults>(const std::string& suiteName)> openSuite;
    std::shared_ptr<Keychain> keychain;
    std::shared_ptr<Bundle> mainBundle;
    Directories directories;
    std::shared_ptr<Device> device;
    std::shared_ptr<Reachability> reachability;
    std::shared_ptr<Permissions> permissions;
    std::shared_ptr<WindowHost> windowHost;
    // Export: the photo library's write side and the share sheet's activities.
    std::shared_ptr<PhotoLibrary> photoLibrary;
    std::shared_ptr<ShareService> shareService;
    // Leaving the application: opening an address, the pasteboard, the store-review request and the
    // mail composer.
    std::shared_ptr<UrlOpener> urlOpener;
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<StoreReview> storeReview;
    std::shared_ptr<MailComposer> mailComposer;
    // Notifications outside the window (null where the platform has none).
    std::shared_ptr<UserNotifications> userNotifications;
    // Web content: visible web views for screens and hidden pages driven from code (null in programs
    // without a window).
    std::shared_ptr<WebViewFactory> webViews;
    // Ends the process (the debug server switch restarts the application this way).
    std::function<void(int status)> terminate;
};

// The installed services. Installing replaces every service at once.
Services& services();
void installServices(Services services);

}  // namespace platform
