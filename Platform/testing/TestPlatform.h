#pragma once

// A whole platform for one test: virtual time, fakes, and real files in a fresh temporary
// directory (defaults, keychain, documents, caches) that is removed afterwards. Every single
// instance of the process (SharedInstances: the application's, the image loader, the analytics
// client, the request monitor) is forgotten when the platform is made and again when it goes, so
// each test starts like a new process whatever the test before it left.

#include <filesystem>
#include <memory>

#include "Platform/Services.h"
#include "Platform/testing/FakeExport.h"
#include "Platform/testing/FakeOutsideServices.h"
#include "Platform/testing/FakeWebView.h"
#include "Platform/testing/Fakes.h"
#include "Platform/testing/VirtualTime.h"

namespace platform::testing {

class TestPlatform {
  public:
    // `resources` is the bundle directory; empty for an empty bundle in the temporary directory.
    explicit TestPlatform(std::filesystem::path resources = {});
    ~TestPlatform();
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    // Installs these services as the process's services, with the threading contracts checked
    // (setThreadChecks).
    void install();

    // Simulates the next start of the application: defaults are read back from disk, keychain kept.
    void restart();
    // Simulates deleting and reinstalling the application: its data is wiped, the keychain is kept.
    void reinstall();

    // Forgets every single instance of the process (SharedInstances::resetAll), as a new process
    // would; the constructor and the destructor call it.
    static void resetSharedState();

    Services services;
    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<ManualMainQueue> mainQueue;
    std::shared_ptr<FakeDevice> device;
    std::shared_ptr<FakeReachability> reachability;
    std::shared_ptr<FakePermissions> permissions;
    std::shared_ptr<RecordingWindowHost> windowHost;
    std::shared_ptr<FakePhotoLibrary> photoLibrary;
    std::shared_ptr<FakeShareService> shareService;
    std::shared_ptr<FakeUrlOpener> urlOpener;
    std::shared_ptr<FakePasteboard> pasteboard;
    std::shared_ptr<FakeStoreReview> storeReview;
    std::shared_ptr<FakeMailComposer> mailComposer;
    std::shared_ptr<FakeUserNotifications> userNotifications;
    std::shared_ptr<FakeWebViewFactory> webViews;
    std::filesystem::path root;     // the temporary directory
    std::filesystem::path dataDir;  // the application's data (wiped on reinstall)
    std::filesystem::path keychainDir;
    std::filesystem::path bundleDir;
    int terminatedWith = -1;  // status passed to terminate, -1 when not called
    bool appGroupAvailable = true;

  private:
    void openStores();
};

}  // namespace platform::testing
