/*
 * Checks two process-wide registries. Resetting shared instances must forget every per-type
 * instance, whether get created it or replace installed it. The event manager's named sinks must
 * run in the order of their first registration. They can be replaced in place or removed with a
 * null callback, and none may survive a restart of the process.
 */
#include <gtest/gtest.h>

#include "Pictavo/Managers/LXLogEventManager.h"
#include "Platform/SharedInstance.h"
#include "tests/support/AppTestFixture.h"

namespace {

using namespace pictavo;

// Two unrelated types show that the reset covers more than one instantiation of the template.
struct Counter {
    int value = 0;
};
struct Other {
    std::string text;
};

TEST(SharedInstances, ResetAllForgetsEveryKindOfInstance) {
    // get creates the Counter on first use; the 7 proves that the later 0 comes from a new
    // instance.
    platform::SharedInstance<Counter>::get().value = 7;
    platform::SharedInstance<Other>::replace(std::make_shared<Other>(Other{"replaced"}));
    platform::SharedInstances::resetAll();
    EXPECT_FALSE(platform::SharedInstance<Counter>::exists());
    EXPECT_FALSE(platform::SharedInstance<Other>::exists());
    // After the reset, get builds new default instances: 0 and the empty text.
    EXPECT_EQ(platform::SharedInstance<Counter>::get().value, 0);
    EXPECT_EQ(platform::SharedInstance<Other>::get().text, "");
}

using EventSinkTest = pictavo::testing::AppTest;

TEST_F(EventSinkTest, SinksReceiveEventsInRegistrationOrderAndCanBeReplacedOrRemoved) {
    // The first event of an installation brings the first-open event with it.
    LXLogEventManager::logEventWithLogName("first");
    // Counted after the first event, so that the first-open event does not shift the slice
    // compared below.
    const auto earlier = loggedEventNames().size();
    std::vector<std::string> calls;
    LXLogEventManager::setSink(
        "stats", [&](const std::string& name, const nlohmann::json&) { calls.push_back("first:" + name); });
    LXLogEventManager::setSink(
        "extra", [&](const std::string& name, const nlohmann::json&) { calls.push_back("extra:" + name); });
    // Setting "stats" again replaces its callback but keeps its place ahead of "extra", which is
    // why "second:a" comes before "extra:a".
    LXLogEventManager::setSink(
        "stats", [&](const std::string& name, const nlohmann::json&) { calls.push_back("second:" + name); });
    LXLogEventManager::logEventWithLogName("a");
    // A null callback removes the sink, so "b" reaches only "stats".
    LXLogEventManager::setSink("extra", nullptr);
    LXLogEventManager::logEventWithLogName("b");
    EXPECT_EQ(calls, (std::vector<std::string>{"second:a", "extra:a", "second:b"}));
    // The outside services registered by the launch step still receive every event.
    const auto names = loggedEventNames();
    // Only the names logged after the count taken above are compared, so earlier events cannot
    // disturb the check.
    EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(earlier), names.end()),
              (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventSinkTest, AResetLeavesNoSinkOfAnEarlierTest) {
    int calls = 0;
    LXLogEventManager::setSink("stats", [&](const std::string&, const nlohmann::json&) { ++calls; });
    // The sink registered before the restart must not see the next event.
    restartProcess();
    LXLogEventManager::logEventWithLogName("after");
    EXPECT_EQ(calls, 0);
}

}  // namespace
