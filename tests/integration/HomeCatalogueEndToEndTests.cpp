/*
 * Launches the application against the shared reference server, past the first-run guide, and
 * checks two things. First, the home screen shows the tags, carousel and first-tag templates the
 * server serves. Second, every template of every tag opens the guide for that model, and Continue
 * on the guide opens the creation screen of the template's kind. Between templates the navigation
 * stack is cut back to the home screen. The request monitor and analytics client are process-wide,
 * so each test resets them before and after so its launch starts them afresh.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "Pictavo/AppDelegate.h"
#include "Pictavo/Class/Design/LXDesignViewController.h"
#include "Pictavo/Class/Guide/LXGuideOneViewController.h"
#include "Pictavo/Class/Template/Baby/LXBabyViewController.h"
#include "Pictavo/Class/Template/Guide/LXTemplateGuideViewController.h"
#include "Pictavo/Class/Template/Hug/LXHugViewController.h"
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"
#include "Platform/ui/NavigationStack.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "brindlestat/QVStats.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/ReferenceServer.h"

namespace pictavo::testing {
namespace {

namespace fs = std::filesystem;
using platform::ui::NavigationStack;
using platform::ui::Screen;

class HomeCatalogueEndToEnd : public AppTest {
  protected:
    // Resetting here as well as in the destructor means a launch in this test never finds the
    // previous test's monitor or analytics instance still running.
    HomeCatalogueEndToEnd() : AppTest(ReferenceServer::shared().bundle()) { endProcessWideServices(); }
    ~HomeCatalogueEndToEnd() override { endProcessWideServices(); }

    static void endProcessWideServices() {
        qvmonitor::QVRequestMonitor::resetForTesting();
        brindlestat::QVStats::resetSharedInstanceForTesting();
    }

    // Launches past the first-run guide and waits until the home screen has its catalogue.
    std::shared_ptr<LXDesignViewController> launchToHome() {
        platform.services.userDefaults->setBool(kLXFirstShowAppGuideKey, true);
        delegate = AppDelegate::create();
        EXPECT_TRUE(delegate->didFinishLaunchingWithOptions(nlohmann::json::object()));
        auto home = std::dynamic_pointer_cast<LXDesignViewController>(delegate->window()->visibleScreen());
        // A helper that returns a value cannot use gtest's ASSERT macros, so the failure is
        // recorded and nullptr returned; each test then stops on its own ASSERT_NE.
        if (!home) {
            ADD_FAILURE() << "the home screen is not what the user sees";
            return nullptr;
        }
        // A non-empty tag list marks the catalogue request as answered; if the wait times out, the
        // expectation fails and the tests go on with an empty catalogue.
        EXPECT_TRUE(platform.mainQueue->runUntil([&] { return !home->tagArray().empty(); }));
        platform.mainQueue->advance(std::chrono::seconds(1));  // past the first-load touch block
        return home;
    }

    std::shared_ptr<AppDelegate> delegate;
};

TEST_F(HomeCatalogueEndToEnd, TheHomeScreenShowsTheServersTagsAndTemplates) {
    const auto home = launchToHome();
    ASSERT_NE(home, nullptr);

    // The expectations are read from the server's own answer rather than fixed counts, so they
    // follow whatever catalogue the reference server ships.
    const auto served = ReferenceServer::shared().getJson("/interaiimg/api/homepage/img/tags?length=198");
    ASSERT_TRUE(served.has_value());
    const auto& tags = (*served)["data"]["tags"];
    ASSERT_EQ(home->tagArray().size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(home->tagArray()[i].tagID, tags[i]["tagId"]);
        EXPECT_EQ(home->tagArray()[i].imgModels.size(), tags[i]["imgModels"].size());
    }
    EXPECT_EQ(home->bannarArray().size(), (*served)["data"]["carousel"].size());
    // At launch the first tag is selected, so the visible template list is tag 0's models.
    EXPECT_EQ(home->dataArray().size(), tags[0]["imgModels"].size());
    // A hidden no-network view confirms the catalogue load succeeded rather than falling back to
    // the offline view.
    EXPECT_TRUE(home->noNetworkViewHidden());

    // The view shows the first tag selected and one cell per template, each with its name.
    const auto state = home->viewState();
    // The whole view state is dumped to one string, so each template name is found wherever in the
    // tree its cell puts it.
    const auto snapshot = state.dump();
    for (const auto& model : home->dataArray()) {
        ASSERT_TRUE(model.modelName.has_value());
        EXPECT_NE(snapshot.find(*model.modelName), std::string::npos) << *model.modelName;
    }
}

TEST_F(HomeCatalogueEndToEnd, ATemplateTapLeadsThroughTheGuideToTheCreationScreenOfItsKind) {
    const auto home = launchToHome();
    ASSERT_NE(home, nullptr);
    auto window = delegate->window();

    std::set<LXServerTemplateActionType> seen;
    for (std::size_t tag = 0; tag < home->tagArray().size(); ++tag) {
        // Selecting a tag replaces dataArray with that tag's templates, which is why the inner
        // loop reads its size only after the gesture.
        window->dispatchGesture(home->screenId(), "selectTag", {{"index", tag}});
        for (std::size_t item = 0; item < home->dataArray().size(); ++item) {
            const auto category = home->dataArray()[item].category;
            const auto modelID = home->dataArray()[item].modelID;
            window->dispatchGesture(home->screenId(), "selectTemplate", {{"index", item}});
            // Draining the main queue lets the push to the guide finish before the visible screen
            // is read.
            platform.mainQueue->runUntilIdle();

            auto guide = std::dynamic_pointer_cast<LXTemplateGuideViewController>(window->visibleScreen());
            ASSERT_NE(guide, nullptr) << "tag " << tag << " item " << item;
            ASSERT_TRUE(guide->model.has_value());
            EXPECT_EQ(guide->model->modelID, modelID);

            window->dispatchGesture(guide->screenId(), "continue", nlohmann::json::object());
            platform.mainQueue->runUntilIdle();
            const auto creation = window->visibleScreen();
            // Both baby kinds share one creation screen; each other known kind has its own.
            switch (category) {
                case LXServerTemplateActionType::AI_STICKER:
                    EXPECT_NE(std::dynamic_pointer_cast<LXStickersViewController>(creation), nullptr);
                    break;
                case LXServerTemplateActionType::AI_BABY:
                case LXServerTemplateActionType::AI_BABY_BATCH:
                    EXPECT_NE(std::dynamic_pointer_cast<LXBabyViewController>(creation), nullptr);
                    break;
                case LXServerTemplateActionType::AI_HUG:
                    EXPECT_NE(std::dynamic_pointer_cast<LXHugViewController>(creation), nullptr);
                    break;
                case LXServerTemplateActionType::UN_KNOWN:
                    ADD_FAILURE() << "the shipped catalogue has a template of no known kind: " << modelID;
                    break;
            }
            // An unknown kind is inserted too, so besides the failure above the final set
            // comparison also fails.
            seen.insert(category);

            // Back to the home screen for the next template.
            auto stack = home->navigationController();
            ASSERT_NE(stack, nullptr);
            // Replacing the whole stack with the home screen drops the guide and the creation
            // screen in one step, whatever depth the push reached.
            stack->setScreens({home});
            platform.mainQueue->runUntilIdle();
            ASSERT_EQ(window->visibleScreen(), home);
        }
    }
    // Each of the four known kinds must appear at least once in the served catalogue, and no other
    // kind may appear.
    EXPECT_EQ(seen, (std::set<LXServerTemplateActionType>{
                        LXServerTemplateActionType::AI_STICKER, LXServerTemplateActionType::AI_BABY,
                        LXServerTemplateActionType::AI_BABY_BATCH, LXServerTemplateActionType::AI_HUG}));
}

}  // namespace
}  // namespace pictavo::testing
