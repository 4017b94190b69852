/*
 * Builds a complete platform for a single test. The initializer list creates the virtual clock,
 * the manual main queue and the fakes. The body then clears the shared instances, makes a fresh
 * temporary directory and fills `services` with the fakes plus a notification center, a background
 * queue, a curl URL loader and a bundle, and opens file-backed stores under that directory.
 * `install` hands the services to the process. `restart` and `reinstall` reopen the stores over
 * the same files, `reinstall` after wiping the data directory, and both then install again. The
 * destructor tears down in order: shared instances, background work, pending main-queue work, and
 * finally the directory.
 */
#include "Platform/testing/TestPlatform.h"

#include <atomic>
#include <map>
#include <random>

#include "Platform/SharedInstance.h"
#include "Platform/posix/CurlUrlLoader.h"

namespace platform::testing {

namespace fs = std::filesystem;

namespace {
// The name joins a `random_device` value with a process-wide atomic counter. Platforms made in one
// process therefore differ by the counter even if `random_device` repeats a value.
fs::path freshDirectory() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    auto dir =
        fs::temp_directory_path() / ("lumora-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    // This is the throwing overload, so a directory that cannot be created makes the constructor
    // throw.
    fs::create_directories(dir);
    return dir;
}
}  // namespace

TestPlatform::TestPlatform(fs::path resources)
    : clock(std::make_shared<VirtualClock>()),
      mainQueue(std::make_shared<ManualMainQueue>(clock)),
      device(std::make_shared<FakeDevice>()),
      reachability(std::make_shared<FakeReachability>()),
      permissions(std::make_shared<FakePermissions>()),
      windowHost(std::make_shared<RecordingWindowHost>()),
      photoLibrary(std::make_shared<FakePhotoLibrary>()),
      shareService(std::make_shared<FakeShareService>()),
      urlOpener(std::make_shared<FakeUrlOpener>()),
      pasteboard(std::make_shared<FakePasteboard>()),
      storeReview(std::make_shared<FakeStoreReview>()),
      mailComposer(std::make_shared<FakeMailComposer>()),
      userNotifications(std::make_shared<FakeUserNotifications>()),
      webViews(std::make_shared<FakeWebViewFactory>()) {
    // Runs before any service exists, so single instances left behind by an earlier test are never
    // built on top of this platform's services.
    resetSharedState();
    root = freshDirectory();
    dataDir = root / "data";
    keychainDir = root / "keychain";
    // A caller-supplied resources directory is used in place and is not under `root`, so the
    // destructor's `remove_all(root)` never touches it.
    bundleDir = resources.empty() ? root / "bundle" : resources;
    fs::create_directories(bundleDir);
    services.mainQueue = mainQueue;
    services.clock = clock;
    services.notificationCenter = NotificationCenter::create();
    services.backgroundQueue = std::make_shared<BackgroundQueue>(2);
    services.urlLoader = std::make_shared<posix::CurlUrlLoader>();
    services.device = device;
    services.reachability = reachability;
    services.permissions = permissions;
    services.windowHost = windowHost;
    services.photoLibrary = photoLibrary;
    services.shareService = shareService;
    services.urlOpener = urlOpener;
    services.pasteboard = pasteboard;
    services.storeReview = storeReview;
    services.mailComposer = mailComposer;
    services.userNotifications = userNotifications;
    services.webViews = webViews;
    services.mainBundle = std::make_shared<Bundle>(bundleDir);
    // Captures `this` and only records the status for the test to read; nothing actually exits.
    services.terminate = [this](int status) { terminatedWith = status; };
    // Must come after the paths are set, because `openStores` builds every store path from
    // `dataDir`, `keychainDir` and `root`.
    openStores();
}

TestPlatform::~TestPlatform() {
    // The single instances go first, while the services they were made with are still installed.
    resetSharedState();
    // Background work may still reach the services; let it finish before the directory goes.
    services.backgroundQueue->drain();
    // Comes after `drain` so that tasks posted by the background work while it finished are
    // dropped as well.
    mainQueue->discardPending();
    // The `error_code` overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Each call makes new store objects over the same file paths, so a later call reads back what
// earlier objects wrote to disk.
void TestPlatform::openStores() {
    services.directories =
        Directories{dataDir / "Documents", dataDir / "Library/Caches", dataDir / "Library"};
    for (const auto& d : {services.directories.documents, services.directories.caches}) {
        fs::create_directories(d);
    }
    services.userDefaults =
        std::make_shared<FileUserDefaults>(services.directories.library / "Preferences/standard.json", clock);
    services.keychain = std::make_shared<FileKeychain>(keychainDir);
    // A fresh map on each call, so after a restart every suite is reopened from its file. The
    // copies of the lambda share this one map.
    auto suites = std::make_shared<std::map<std::string, std::shared_ptr<UserDefaults>>>();
    const auto shared = root / "AppGroup";
    services.openSuite = [this, suites, shared](const std::string& name) -> std::shared_ptr<UserDefaults> {
        // `appGroupAvailable` is read on every call, so a test can switch it after installing the
        // services.
        if (!appGroupAvailable || name.empty()) {
            return nullptr;
        }
        // `operator[]` inserts an empty pointer for an unseen name, and the next step fills it. A
        // repeated name returns the same object.
        auto& suite = (*suites)[name];
        if (!suite) {
            // Suite files live under `root/AppGroup`, outside `dataDir`, so `reinstall` keeps
            // them.
            suite = std::make_shared<FileUserDefaults>(shared / (name + ".json"), clock);
        }
        return suite;
    };
}

void TestPlatform::resetSharedState() {
    SharedInstances::resetAll();
}

void TestPlatform::install() {
    setThreadChecks(true);
    installServices(services);
}

void TestPlatform::restart() {
    // Only the store objects are remade; no file is touched, so both defaults and keychain come
    // back as they were written.
    openStores();
    install();
}

void TestPlatform::reinstall() {
    std::error_code ec;
    // Only `dataDir` goes; `keychain` and `AppGroup` are its siblings under `root` and survive.
    // The `error_code` overload makes a missing directory harmless.
    fs::remove_all(dataDir, ec);
    openStores();
    install();
}

}  // namespace platform::testing
