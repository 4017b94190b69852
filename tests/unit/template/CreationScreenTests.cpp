/*
 * Tests for the sticker, hug and baby creation screens, built on the TemplateTest fixture. Each
 * test pushes a screen, drives it with named gestures through handleGesture, and checks the
 * screen's fields and its viewState JSON. It also checks the analytics events and toast texts that
 * the fixture records. viewState returns a snapshot, so every test reads it again after each
 * gesture.
 */
#include <gtest/gtest.h>

#include "Pictavo/Class/Template/Baby/LXBabyViewController.h"
#include "Pictavo/Class/Template/Hug/LXHugViewController.h"
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"
#include "TemplateTestSupport.h"

namespace pictavo::testing {
namespace {

class CreationScreenTest : public TemplateTest {
  protected:
    // Hands the screen a 120×90 gradient through takePhoto, then settles so queued work finishes
    // before any assertion. The slot that receives it follows the screen's current-slot flag, such
    // as currentImageIsFirst or currentImageIsFather.
    void givePhoto(LXTemplateBaseViewController& screen) {
        screen.takePhoto(platform::Image(gradient(120, 90)));
        settle();
    }
};

// Toast texts are compared exactly with the entries of tipTexts().
const std::string kAddPhoto = "Please add a photo you want to decorate.";
const std::string kAddParents =
    "Enhance your baby photos with a touch of love by adding a picture of the proud parents.";

// The sticker screen's sex starts as male, yet neither button shows as selected until the user
// taps one.
TEST_F(CreationScreenTest, StickerSexButtonsStartUnselectedAndFollowTheChoice) {
    auto screen = pushed(std::make_shared<LXStickersViewController>());
    auto state = screen->viewState();
    EXPECT_EQ(screen->sex, LXSexType::male);
    for (const char* button : {"femaleBtn", "maleBtn"}) {
        EXPECT_FALSE(state[button]["selected"].get<bool>()) << button;
        EXPECT_EQ(state[button]["borderWidth"], 0) << button;
        EXPECT_EQ(state[button]["backgroundColor"], "#2B2A2F") << button;
    }
    EXPECT_EQ(state["addView"]["title"], "You");
    EXPECT_EQ(state["addView"]["tipIcon"], "ic_base_add_photo_0");

    // A chosen button gets a 1-wide border and the accent background at 0.15 opacity; the other
    // keeps the plain style.
    screen->handleGesture("female", {});
    state = screen->viewState();
    EXPECT_EQ(screen->sex, LXSexType::female);
    EXPECT_EQ(state["femaleBtn"]["borderWidth"], 1);
    EXPECT_EQ(state["femaleBtn"]["backgroundColor"], "#7451F6");
    EXPECT_DOUBLE_EQ(state["femaleBtn"]["backgroundOpacity"].get<double>(), 0.15);
    EXPECT_EQ(state["maleBtn"]["borderWidth"], 0);
    EXPECT_EQ(state["maleBtn"]["backgroundColor"], "#2B2A2F");

    screen->handleGesture("male", {});
    state = screen->viewState();
    EXPECT_EQ(screen->sex, LXSexType::male);
    EXPECT_TRUE(state["maleBtn"]["selected"].get<bool>());
    EXPECT_FALSE(state["femaleBtn"]["selected"].get<bool>());
    // Sticker sex taps record no home_gender_select event, unlike the gender buttons on the baby
    // screen.
    EXPECT_TRUE(events("home_gender_select").empty());
}

TEST_F(CreationScreenTest, BabyGenderButtonsRestyleAndRecordTheirLabel) {
    auto screen = pushed(std::make_shared<LXBabyViewController>());
    // Random shows as chosen as soon as the screen loads.
    auto buttons = screen->viewState()["genderButtons"];
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_TRUE(buttons[0]["selected"].get<bool>());
    EXPECT_EQ(buttons[0]["borderColor"], "#7451F6");

    // index is the tapped button; colour is the border and text colour expected when that button
    // is chosen.
    struct Case {
        int index;
        LXGenderType gender;
        std::string label;
        std::string colour;
    };
    // The list ends on Random, so the test also checks that going back to index 0 restyles it.
    // Unchosen buttons are grey with border opacity 0.3 and background opacity 0.
    for (const auto& c : std::vector<Case>{{1, LXGenderType::Girl, "Girl", "#E8557F"},
                                           {2, LXGenderType::Boy, "Boy", "#6697F6"},
                                           {0, LXGenderType::Random, "Random", "#7451F6"}}) {
        SCOPED_TRACE(c.label);
        screen->handleGesture("selectGender", {{"index", c.index}});
        EXPECT_EQ(screen->gender, c.gender);
        buttons = screen->viewState()["genderButtons"];
        for (int i = 0; i < 3; ++i) {
            const bool chosen = i == c.index;
            EXPECT_EQ(buttons[i]["selected"].get<bool>(), chosen) << i;
            EXPECT_EQ(buttons[i]["borderColor"], chosen ? c.colour : "#A1A1A1") << i;
            EXPECT_EQ(buttons[i]["textColor"], chosen ? c.colour : "#A1A1A1") << i;
            EXPECT_DOUBLE_EQ(buttons[i]["borderOpacity"].get<double>(), chosen ? 1.0 : 0.3) << i;
            EXPECT_DOUBLE_EQ(buttons[i]["backgroundOpacity"].get<double>(), chosen ? 0.15 : 0.0) << i;
        }
        // Each valid tap appends exactly one event, whose value is the button's label, so three
        // taps give three events.
        EXPECT_EQ(events("home_gender_select").back()["value"], c.label);
    }
    EXPECT_EQ(events("home_gender_select").size(), 3u);
    // Only three buttons exist, so index 3 changes nothing and adds no event.
    screen->handleGesture("selectGender", {{"index", 3}});  // no such button
    EXPECT_EQ(events("home_gender_select").size(), 3u);
}

TEST_F(CreationScreenTest, EthnicityCellsSetTheEthnicityAndRecordTheirLabel) {
    auto screen = pushed(std::make_shared<LXBabyViewController>());
    EXPECT_EQ(screen->ethnicty, LXEthnicityType::other);
    auto cells = screen->viewState()["ethnicityView"]["cells"];
    ASSERT_EQ(cells.size(), 6u);
    // The last cell, Other, starts selected to match the default ethnicity.
    EXPECT_TRUE(cells[5]["selected"].get<bool>());

    struct Case {
        int index;
        LXEthnicityType type;
        std::string label;
        std::string race;
    };
    // race is what LXEthnicityRaceValue returns. It differs from the label for Black
    // ("afro-descendant") and Middle Eastern ("arabian").
    const std::vector<Case> cases = {{0, LXEthnicityType::caucasian, "Caucasian", "caucasian"},
                                     {1, LXEthnicityType::asian, "Asian", "asian"},
                                     {2, LXEthnicityType::black, "Black", "afro-descendant"},
                                     {3, LXEthnicityType::hispanic, "Hispanic", "hispanic"},
                                     {4, LXEthnicityType::middleEastern, "Middle Eastern", "arabian"},
                                     {5, LXEthnicityType::other, "Other", "other"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        screen->handleGesture("selectEthnicity", {{"index", c.index}});
        EXPECT_EQ(screen->ethnicty, c.type);
        // The screen's field and the ethnicity view's selectType must change together.
        EXPECT_EQ(screen->ethnicityView.selectType, c.type);
        EXPECT_EQ(LXEthnicityRaceValue(screen->ethnicty), c.race);
        EXPECT_EQ(events("home_ethnicity_select").back()["value"], c.label);
        cells = screen->viewState()["ethnicityView"]["cells"];
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(cells[i]["selected"].get<bool>(), i == c.index) << i;
            EXPECT_EQ(cells[i]["textColor"], i == c.index ? "#7451F6" : "#A1A1A1") << i;
        }
        EXPECT_EQ(cells[c.index]["label"], c.label);
    }
    EXPECT_EQ(events("home_ethnicity_select").size(), 6u);
    // Six selections give six reloads, one per selection.
    EXPECT_EQ(screen->ethnicityView.reloadCount(), 6);
}

TEST_F(CreationScreenTest, ContinueAsksForTheMissingPhotos) {
    // With every photo in place Continue starts a submission instead of a toast; the screen is then
    // closed, so the submission's answers find nobody.
    auto submits = [this](std::shared_ptr<LXTemplateBaseViewController> screen) {
        const auto tips = tipTexts().size();
        screen->handleGesture("continue", {});
        EXPECT_TRUE(screen->isUploading) << screen->viewName();
        EXPECT_EQ(tipTexts().size(), tips);
        nav->setScreens({home});
    };
    {
        auto sticker = pushed(std::make_shared<LXStickersViewController>());
        sticker->handleGesture("continue", {});
        // With no photo, the sticker screen shows exactly one toast.
        EXPECT_EQ(tipTexts(), std::vector<std::string>{kAddPhoto});
        EXPECT_FALSE(sticker->isUploading);
        givePhoto(*sticker);
        submits(std::move(sticker));
    }
    {
        auto hug = pushed(std::make_shared<LXHugViewController>());
        givePhoto(*hug);  // fills the first slot only
        hug->handleGesture("continue", {});
        // tipTexts() builds up across screens, so 2 here means the sticker screen's toast plus the
        // hug screen's.
        EXPECT_EQ(tipTexts().size(), 2u);
        EXPECT_EQ(tipTexts().back(), kAddPhoto);
        hug->currentImageIsFirst = false;
        givePhoto(*hug);
        submits(std::move(hug));
    }
    auto baby = pushed(std::make_shared<LXBabyViewController>());
    // A new baby screen's current slot is the father's, so the first photo fills fatherImageData.
    givePhoto(*baby);  // the father's
    ASSERT_TRUE(baby->fatherImageData.has_value());
    baby->handleGesture("continue", {});
    EXPECT_EQ(tipTexts().size(), 3u);
    EXPECT_EQ(tipTexts().back(), kAddParents);
    // The missing-parent toast stays for 2 seconds.
    EXPECT_DOUBLE_EQ(window->tips().back().seconds, 2);
    // While a submission runs, Continue does nothing at all.
    baby->isUploading = true;
    baby->handleGesture("continue", {});
    EXPECT_EQ(tipTexts().size(), 3u);
    baby->isUploading = false;
    baby->currentImageIsFather = false;
    givePhoto(*baby);
    submits(std::move(baby));
}

// The delete gesture on a filled slot leaves both its view and its data unchanged.
TEST_F(CreationScreenTest, TheSlotDeleteButtonKeepsThePhoto) {
    auto baby = pushed(std::make_shared<LXBabyViewController>());
    givePhoto(*baby);
    const auto before = baby->viewState()["fatherAddView"];
    ASSERT_FALSE(before["imageHidden"].get<bool>());
    baby->handleGesture("deleteFather", {});
    EXPECT_EQ(baby->viewState()["fatherAddView"], before);
    EXPECT_TRUE(baby->fatherImageData.has_value());
    // The mother slot still shows its own empty-slot icon, with suffix 1.
    EXPECT_EQ(baby->viewState()["motherAddView"]["tipIcon"], "ic_base_add_photo_1");
}

}  // namespace
}  // namespace pictavo::testing
