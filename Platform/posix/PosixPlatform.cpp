/*
 * Picks default directories and wires every service for a posix program. makeServices lays out a
 * phone-like tree under dataDir and makes it private, then builds the file-backed defaults,
 * keychain, photo library and device. The other services take the given main queue. The defaults
 * share one clock, and app-group suites are cached by name so each name maps to one object.
 */
#include "Platform/posix/PosixPlatform.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "Platform/posix/CurlUrlLoader.h"
#include "Platform/posix/DesktopOutsideServices.h"
#include "Platform/posix/FolderPhotoLibrary.h"
#include "Platform/posix/PosixDevice.h"
#include "Platform/posix/PosixPermissions.h"
#include "Platform/posix/PosixReachability.h"

namespace platform::posix {

namespace fs = std::filesystem;

PlatformOptions defaultOptions(const fs::path& resourcesDir) {
    fs::path base;
    // XDG_DATA_HOME comes first, then HOME/.local/share, then the temp directory; an empty
    // variable counts as unset. The app and keychain folders are siblings under one subfolder of
    // that base.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = fs::path(home) / ".local/share";
    } else {
        base = fs::temp_directory_path();
    }
    base /= "lumora";
    PlatformOptions options;
    options.dataDir = base / "app";
    options.keychainDir = base / "keychain";
    options.resourcesDir = resourcesDir;
    return options;
}

Services makeServices(const PlatformOptions& options, std::shared_ptr<MainQueue> mainQueue) {
    Services s;
    const fs::path library = options.dataDir / "Library";
    // The order is documents, caches, library; Library also holds Caches and Preferences.
    s.directories = Directories{options.dataDir / "Documents", library / "Caches", library};
    // Everything under the data folder is the user's alone, also what an older version left open.
    for (const auto& d : {s.directories.documents, s.directories.caches, library / "Preferences"}) {
        createPrivateDirectories(d);
    }
    makePrivate(options.dataDir);
    s.mainQueue = mainQueue;
    s.clock = std::make_shared<SystemClock>();
    s.notificationCenter = NotificationCenter::create();
    s.backgroundQueue = std::make_shared<BackgroundQueue>(2);
    s.urlLoader = std::make_shared<CurlUrlLoader>();
    s.userDefaults = std::make_shared<FileUserDefaults>(library / "Preferences/standard.json", s.clock);
    // App-group suites are shared by the maker's applications: they live beside the data directory.
    const fs::path groups = options.dataDir.parent_path() / "AppGroups";
    auto suites = std::make_shared<std::map<std::string, std::shared_ptr<UserDefaults>>>();
    auto suitesMutex = std::make_shared<std::mutex>();
    s.openSuite = [groups, suites, suitesMutex,
                   clock = s.clock](const std::string& name) -> std::shared_ptr<UserDefaults> {
        // Names containing a slash or ".." are refused so the suite file stays inside the groups
        // folder. An empty name is refused too, and each refusal returns null.
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
            return nullptr;
        }
        std::lock_guard lock(*suitesMutex);
        // operator[] inserts an empty pointer for a new name. If the folder cannot be made the
        // pointer stays empty, so a later call tries again.
        auto& suite = (*suites)[name];
        if (!suite) {
            std::error_code ec;
            fs::create_directories(groups, ec);
            if (ec) {
                return nullptr;
            }
            suite = std::make_shared<FileUserDefaults>(groups / (name + ".json"), clock);
        }
        return suite;
    };
    s.keychain = std::make_shared<FileKeychain>(options.keychainDir);
    auto pictures = options.picturesFolder;
    if (!pictures) {
        // Evaluated each time the library asks, so changes to the environment take effect; without
        // HOME it uses /tmp/Pictures.
        pictures = [] {
            if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg) {
                return fs::path(xdg);
            }
            const char* home = std::getenv("HOME");
            return fs::path(home && *home ? home : "/tmp") / "Pictures";
        };
    }
    s.photoLibrary = std::make_shared<FolderPhotoLibrary>(std::move(pictures));
    s.mainBundle = std::make_shared<Bundle>(options.resourcesDir);
    DeviceOptions device;
    device.appDataDir = library;
    // The keychain folder doubles as the device folder, so the advertising identifier and tracking
    // answer live outside dataDir.
    device.deviceDir = options.keychainDir;
    device.trackingAnswer = options.trackingAnswer;
    s.device = std::make_shared<PosixDevice>(device);
    s.reachability = std::make_shared<PosixReachability>(mainQueue);
    s.permissions = std::make_shared<PosixPermissions>();
    s.urlOpener = std::make_shared<XdgUrlOpener>(mainQueue);
    s.pasteboard = std::make_shared<MemoryPasteboard>();
    s.storeReview = std::make_shared<DesktopStoreReview>(mainQueue);
    s.mailComposer = std::make_shared<DesktopMailComposer>(s.urlOpener);
    // std::exit runs static destructors and atexit handlers before ending the process.
    s.terminate = [](int status) { std::exit(status); };
    return s;
}

}  // namespace platform::posix
