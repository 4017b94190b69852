/*
 * Checks that lifecycleNotifications lists, for each move between two application states, the
 * notification names posted on the way, in the order they are posted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Lifecycle.h"
#include "Platform/NotificationCenter.h"

namespace {

using platform::ApplicationState;
namespace n = platform::notifications;

TEST(Lifecycle, EveryMovePostsEachStepOnTheWayInOrder) {
    struct Case {
        ApplicationState from;
        ApplicationState to;
        std::vector<std::string> posted;
    };
    // Inactive lies between active and background, so a move across it posts both steps: active to
    // background resigns active before entering background, and background to active enters
    // foreground before becoming active; staying put posts nothing.
    const std::vector<Case> cases{
        {ApplicationState::active, ApplicationState::active, {}},
        {ApplicationState::active, ApplicationState::inactive, {n::kWillResignActive}},
        {ApplicationState::inactive, ApplicationState::active, {n::kDidBecomeActive}},
        {ApplicationState::inactive, ApplicationState::background, {n::kDidEnterBackground}},
        {ApplicationState::background, ApplicationState::inactive, {n::kWillEnterForeground}},
        {ApplicationState::active,
         ApplicationState::background,
         {n::kWillResignActive, n::kDidEnterBackground}},
        {ApplicationState::background,
         ApplicationState::active,
         {n::kWillEnterForeground, n::kDidBecomeActive}},
        {ApplicationState::background, ApplicationState::background, {}},
    };
    for (const auto& c : cases) {
        const auto posted = platform::lifecycleNotifications(c.from, c.to);
        // The result is copied into a vector so it compares with the expected names, and a failure
        // prints both states as integers.
        EXPECT_EQ(std::vector<std::string>(posted.begin(), posted.end()), c.posted)
            << static_cast<int>(c.from) << " -> " << static_cast<int>(c.to);
    }
}

}  // namespace
