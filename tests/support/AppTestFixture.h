#pragma once

// A fresh application process for each test: the testing platform over the shipped resources (or
// a bundle of the test's own), every single instance reset, and the outside-service stand-ins
// emptied.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "LumoraBuildPaths.h"
#include "Pictavo/AppDelegate.h"
#include "Pictavo/Managers/LXAccountManager.h"
#include "Pictavo/Managers/LXAppSettings.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXGroupDefaults.h"
#include "Pictavo/Managers/LXKeychainManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Pictavo/Outside/AttributionClient.h"
#include "Pictavo/Outside/MeasurementService.h"
#include "Pictavo/Outside/OutsideEventSinks.h"
#include "Pictavo/Outside/SocialSdk.h"
#include "Platform/Console.h"
#include "Platform/SharedInstance.h"
#include "Platform/testing/TestPlatform.h"
#include "tests/support/SuiteShared.h"
#include "tests/support/TestBundle.h"

namespace pictavo::testing {

inline std::filesystem::path shippedResources() {
    return TestBundle::shippedResources();
}

// Forgets every single instance, as a new process would, and registers the outside services'
// event sinks as the launch does (tests of single screens do not launch).
inline void resetApplicationState() {
    platform::SharedInstances::resetAll();
    registerOutsideEventSinks();
    platform::Console::shared().clear();
    platform::Console::shared().setEcho(false);
}

class AppTest : public ::testing::Test {
  protected:
    explicit AppTest(std::filesystem::path resources = shippedResources()) : platform(std::move(resources)) {
        resetApplicationState();
        platform.install();
    }
    ~AppTest() override { resetApplicationState(); }

    // Simulates the next start of the process: stores read back from disk, instances forgotten.
    void restartProcess() {
        resetApplicationState();
        platform.restart();
    }

    // Names of the events the outside analytics service received, in order.
    static std::vector<std::string> loggedEventNames() {
        std::vector<std::string> names;
        for (const auto& r : MeasurementService::shared().recorder().records()) {
            if (r["what"] == "event") {
                names.push_back(r["name"].get<std::string>());
            }
        }
        return names;
    }

    static nlohmann::json lastEventParameters() {
        const auto records = MeasurementService::shared().recorder().records();
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if ((*it)["what"] == "event") {
                return (*it)["parameters"];
            }
        }
        return nullptr;
    }

    // Runs the main queue until `done` holds, also for what other threads make true without queueing
    // anything on the main queue (bounded by 20 s of real time).
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!platform.mainQueue->runUntil(done, std::chrono::milliseconds(10))) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
        }
        return true;
    }
    // The parameters of every event of that name the outside analytics service received, in order.
    static std::vector<nlohmann::json> events(const std::string& name) {
        std::vector<nlohmann::json> found;
        for (const auto& r : MeasurementService::shared().recorder().records()) {
            if (r["what"] == "event" && r["name"] == name) {
                found.push_back(r["parameters"]);
            }
        }
        return found;
    }

    platform::testing::TestPlatform platform;
};

}  // namespace pictavo::testing
