/*
 * Builds a fresh installation for launch tests, with a ScriptedUrlLoader as its network. The
 * constructor copies every shipped resource except Images into the bundle directory and writes
 * Info.json with running version 2.3.0. It then hands the loader to the services and installs the
 * platform. Tests may rewrite the version and script the remote configuration and store look-up
 * before calling launch, which drains the main queue. restartProcess installs the same loader
 * again, so its script and request log carry over into the next launch.
 */
#pragma once

// A fresh installation whose network is a script: a copy of the shipped resources with a running
// version of the test's choice, the remote configuration and the store look-up answered by the
// script, and the whole launch.

#include <filesystem>
#include <string>

#include "Pictavo/Managers/LXVersionManager.h"
#include "Pictavo/Outside/RemoteConfigClient.h"
#include "Platform/testing/ScriptedUrlLoader.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "brindlestat/QVStats.h"
#include "tests/support/AppTestFixture.h"

namespace pictavo::testing {

using platform::testing::ScriptedAnswer;
using platform::testing::ScriptedUrlLoader;

inline constexpr const char* kRemoteConfigPath = "/remote-config";
inline constexpr const char* kLookupPath = "/lookup";

class ShellFlowTest : public AppTest {
  protected:
    ShellFlowTest() : AppTest(std::filesystem::path{}) {
        namespace fs = std::filesystem;
        for (const auto& entry : fs::directory_iterator(shippedResources())) {
            // Every top-level entry except Images is copied recursively, overwriting any file
            // already at the destination.
            if (entry.path().filename() != "Images") {
                fs::copy(entry.path(), platform.bundleDir / entry.path().filename(),
                         fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            }
        }
        setRunningVersion("2.3.0");
        // Set before install, so the installed platform loads through the scripted loader.
        platform.services.urlLoader = loader;
        platform.install();
    }

    // Written into the bundle's Info.json as a short version string next to a fixed display name.
    void setRunningVersion(const std::string& version) {
        std::ofstream(platform.bundleDir / "Info.json") << nlohmann::json{
            {"CFBundleShortVersionString", version},
            {"CFBundleDisplayName", "Lumora"}}.dump();
    }
    void setRemoteVersionList(const nlohmann::json& list) {
        // Scripts the remote configuration to answer {"iOS_version_update_list": list}.
        loader->answer(kRemoteConfigPath, ScriptedAnswer::json({{"iOS_version_update_list", list}}));
    }
    void setStoreVersion(const std::string& version) {
        // Scripts a look-up with one result carrying this version, fixed release notes and a store
        // page address, which tests read back.
        loader->answer(kLookupPath,
                       ScriptedAnswer::json({{"resultCount", 1},
                                             {"results",
                                              {{{"version", version},
                                                {"releaseNotes", "Faster pictures."},
                                                {"trackViewUrl", "https://store.example/app/lumora"}}}}}));
    }

    std::shared_ptr<AppDelegate> launch() {
        auto delegate = AppDelegate::create();
        delegate->didFinishLaunchingWithOptions(nlohmann::json::object());
        // Runs queued main-queue work until none is left, so the launch's checks have run when
        // this returns.
        platform.mainQueue->runUntilIdle();
        return delegate;
    }
    // The next start of the process: defaults and the remote-configuration cache read back from disk.
    void restartProcess() {
        AppTest::restartProcess();
        // The same loader is handed to the services again after the base restart, keeping its
        // script and request log.
        platform.services.urlLoader = loader;
        platform.install();
    }

    // Counts the console lines that contain fragment, one per line however often the fragment
    // occurs in it.
    std::size_t consoleCount(const std::string& fragment) const {
        std::size_t n = 0;
        for (const auto& line : platform::Console::shared().lines()) {
            n += line.find(fragment) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    // Reaches the window of the shared delegate, which a launch creates.
    platform::ui::Window& window() { return *AppDelegate::shareInstance()->window(); }

    // Shared by every launch in a test; a test that swaps in a new one must also put it into
    // platform.services.urlLoader.
    std::shared_ptr<ScriptedUrlLoader> loader = std::make_shared<ScriptedUrlLoader>();
};

}  // namespace pictavo::testing
