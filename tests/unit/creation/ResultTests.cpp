// The result screens: parsing each kind's answer, loading the pictures, the pager, the batch
// collage, share, download and recreate.

#include <cstring>

#include "Pictavo/Class/Template/Detail/LXActivityViewController.h"
#include "Pictavo/Class/Template/Detail/LXBabyBatchDetailController.h"
#include "Pictavo/Class/Template/Detail/LXBabyDetailViewController.h"
#include "Pictavo/Class/Template/Detail/LXBatchCollage.h"
#include "Pictavo/Class/Template/Detail/LXStickersDetailViewController.h"
#include "Platform/NotificationCenter.h"
#include "tests/unit/creation/CreationTestSupport.h"

namespace pictavo::testing {
namespace {

// A square picture of one colour.
platform::Image solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, int side = 60) {
    // A three-byte-per-pixel RGB bitmap with no alpha; the default side of 60 is the width the
    // share test later expects of the shared image.
    auto bitmap = platform::Bitmap::create(side, side, platform::PixelFormat::rgb8);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // row(y) points at the first byte of row y, and pixel x starts 3 * x bytes into it;
            // for example, x = 2 starts at byte 6.
            auto* p = bitmap->row(y) + 3 * x;
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
    return platform::Image(std::move(bitmap));
}

std::string solidJpeg(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The result of encodeJpeg is dereferenced at once. The batch test compares decoded pixels
    // with these colours within 12 per channel, so the high quality keeps the JPEG loss inside
    // that margin.
    return *platform::encodeJpeg(solid(r, g, b), 0.95);
}

// Builds a processDestMap object whose keys are k0, k1, … and whose values are objects holding a
// destUrl. An empty list gives an empty object, which the recreate test uses when it needs no
// picture.
nlohmann::json destMap(const std::vector<std::string>& urls) {
    nlohmann::json map = nlohmann::json::object();
    for (std::size_t i = 0; i < urls.size(); ++i) {
        map["k" + std::to_string(i)] = {{"destUrl", urls[i]}};
    }
    return map;
}

// Builds each result screen the way the progress screen opens it: by kind, with a task identifier
// and a recreate flag, on top of the navigation stack.
class ResultTest : public CreationTest {
  protected:
    // Every request under /img/ gets a reddish JPEG unless a test scripts its own path.
    // backend.reset() clears this answer, so the toast loop sets it again.
    ResultTest() { backend.answerAlways("/img/", {200, solidJpeg(200, 30, 30), "image/jpeg"}); }
    template <class T>
    std::shared_ptr<T> result(LXServerTemplateActionType kind, const CreationBackend::Answer& answer,
                              bool recreate = false) {
        // The single scripted answer serves the screen's own result request under
        // /interaiimg/api/. The screen sends that request once pushed, and settleRequests lets it
        // finish before the caller reads any state.
        backend.script("/interaiimg/api/", {answer});
        // make picks the screen class from the kind; the cast gives the test that class's own
        // members.
        auto screen = std::dynamic_pointer_cast<T>(LXTemplateDetailViewController::make(kind));
        // type, ID and isShowRecreate are set before the push so that the request and the recreate
        // button see them.
        screen->type = kind;
        screen->ID = "task-1";
        screen->isShowRecreate = recreate;
        pushed(screen);
        settleRequests();
        return screen;
    }
    // Pictures are fetched, decoded and cached on the image loader's own thread: a bounded wait.
    template <class T>
    bool picturesLoaded(const T& screen, int count) {
        // Returns false if the screen's loaded-picture counter does not reach count within
        // pumpUntil's bound. Callers assert on the result, so a stalled loader fails the test
        // instead of hanging it.
        return pumpUntil([&] { return screen->loadFinshedImageNum >= count; });
    }
};

TEST_F(ResultTest, StickerPagesAndTheFourDotIndicator) {
    // Of the five entries, only a, b and c carry a string destUrl. Entry d has no destUrl and e is
    // not an object; both are skipped, which leaves three pages.
    const auto three = result<LXStickersDetailViewController>(
        LXServerTemplateActionType::AI_STICKER, ok({{"processDestMap",
                                                     {{"a", {{"destUrl", backend.url("/img/1.jpg")}}},
                                                      {"b", {{"destUrl", backend.url("/img/2.jpg")}}},
                                                      {"c", {{"destUrl", backend.url("/img/3.jpg")}}},
                                                      {"d", {{"other", 1}}},
                                                      {"e", "not an object"}}}}));
    ASSERT_TRUE(picturesLoaded(three, 3));
    auto state = three->viewState();
    EXPECT_EQ(state["pages"].size(), 3u);
    EXPECT_FALSE(state["pageControl"]["hidden"]);
    // The indicator reports four dots although there are three pages; with a single page, further
    // down, it is hidden.
    EXPECT_EQ(state["pageControl"]["numberOfPages"], 4);
    for (const auto& page : state["pages"]) {
        EXPECT_EQ(page["picture"].get<std::string>().rfind("image://memory/", 0), 0u);
    }
    EXPECT_TRUE(state["recreateBtn"]["hidden"]);  // opened without recreate

    // pagerScrolled takes the offset and the page width. An offset of 1.6 widths gives index 2 and
    // 0.4 widths gives index 0, so the index is the nearest page and not the page the offset has
    // started into.
    three->pagerScrolled(390 * 1.6, 390);
    EXPECT_EQ(three->currentIndex, 2);
    three->pagerScrolled(390 * 0.4, 390);
    EXPECT_EQ(three->currentIndex, 0);

    // Resets the stack to the root between the two screens, so the second push starts from the
    // root.
    nav->setScreens({home});
    // AI_HUG also builds the sticker result screen class; a single picture gives a single page and
    // hides the indicator.
    const auto one = result<LXStickersDetailViewController>(
        LXServerTemplateActionType::AI_HUG, ok({{"processDestMap", destMap({backend.url("/img/1.jpg")})}}));
    ASSERT_TRUE(picturesLoaded(one, 1));
    EXPECT_EQ(one->viewState()["pages"].size(), 1u);
    EXPECT_TRUE(one->viewState()["pageControl"]["hidden"]);
}

// The pager takes what the window's height leaves above the buttons: on a window shorter than the
// phone its dots would otherwise be drawn over Download and Recreate.
TEST_F(ResultTest, StickerPagesFitTheWindowsHeight) {
    const auto screen = result<LXStickersDetailViewController>(
        LXServerTemplateActionType::AI_STICKER,
        ok({{"processDestMap", destMap({backend.url("/img/1.jpg")})}}));
    // 844 points is the reference height; the page height measured there is the baseline for the
    // loop.
    window->setSize({390, 844});
    const double phone = screen->viewState()["pageHeight"].get<double>();
    for (const double height : {720.0, 600.0, 1000.0}) {
        window->setSize({390, height});
        // The page height changes point for point with the window: at 600 it is the baseline minus
        // 244, and at 1000 the baseline plus 156.
        EXPECT_DOUBLE_EQ(screen->viewState()["pageHeight"].get<double>(), phone - (844 - height)) << height;
    }
}

// The cases are a nonzero code, a processDestMap that is not an object, a destUrl that is not a
// string, a batch list of numbers, an HTTP 500 and a body that is not JSON. Each must add exactly
// one toast.
TEST_F(ResultTest, AnswersThatShowTheToastAndLeaveTheScreenEmpty) {
    const std::vector<std::pair<LXServerTemplateActionType, CreationBackend::Answer>> cases = {
        {LXServerTemplateActionType::AI_STICKER, jsonAnswer({{"code", 1}})},
        {LXServerTemplateActionType::AI_STICKER, ok({{"processDestMap", "x"}})},
        {LXServerTemplateActionType::AI_BABY, ok({{"processDestMap", {{"original", {{"destUrl", 3}}}}}})},
        {LXServerTemplateActionType::AI_BABY_BATCH,
         ok({{"babyGenerationList", nlohmann::json::array({1, 2, 3, 4, 5})}})},
        {LXServerTemplateActionType::AI_BABY_BATCH, CreationBackend::Answer{500, "", "text/plain"}},
        {LXServerTemplateActionType::AI_HUG, CreationBackend::Answer{200, "not json", "text/plain"}},
    };
    for (const auto& [kind, answer] : cases) {
        backend.reset();
        backend.answerAlways("/img/", {200, solidJpeg(1, 2, 3), "image/jpeg"});
        // tipTexts accumulates across the cases, so each case checks against the count taken
        // before it.
        const auto tips = tipTexts().size();
        result<LXTemplateDetailViewController>(kind, answer);
        EXPECT_EQ(tipTexts().size(), tips + 1);
        EXPECT_EQ(tipTexts().back(), "Network error. Please try again.");
        nav->setScreens({home});
    }
}

TEST_F(ResultTest, APictureThatFailsToLoadKeepsItsPlaceholder) {
    // A scripted path overrides the fixture's /img/ answer. The screen requests /img/missing.jpg,
    // so the script matches by prefix.
    backend.script("/img/missing", {CreationBackend::Answer{404, "", "text/plain"}});
    const auto screen = result<LXBabyDetailViewController>(
        LXServerTemplateActionType::AI_BABY,
        ok({{"processDestMap", {{"original", {{"destUrl", backend.url("/img/missing.jpg")}}}}}}));
    ASSERT_TRUE(pumpUntil([&] { return !tipTexts().empty(); }));
    EXPECT_EQ(tipTexts().back(), "Network error. Please try again.");
    // A failed load leaves the picture empty and shows the placeholder named here, beside the
    // network-error toast.
    EXPECT_EQ(screen->viewState()["baby"]["picture"], "");
    EXPECT_EQ(screen->viewState()["baby"]["placeholder"], "ic_base_image_placeholder");
}

TEST_F(ResultTest, BabyShareBeforeThePictureLoadsShowsTheToastAndLoadsAgain) {
    // The fourth field holds the answer until backend.release(), so the picture stays unloaded
    // while the test acts.
    backend.script("/img/slow", {CreationBackend::Answer{200, solidJpeg(9, 9, 9), "image/jpeg", true}});
    const auto screen = result<LXBabyDetailViewController>(
        LXServerTemplateActionType::AI_BABY,
        ok({{"processDestMap", {{"original", {{"destUrl", backend.url("/img/slow.jpg")}}}}}}));
    EXPECT_EQ(screen->viewState()["heading"], "Here's your future baby!");
    // Waiting for the request to arrive guarantees that the share below happens while the load is
    // in flight.
    ASSERT_TRUE(pumpUntil([&] { return backend.received("/img/slow").size() == 1; }));
    // Share with no picture shows the toast and records no share event. It opens no sheet and
    // starts a new load of the picture.
    screen->shareResult();
    EXPECT_EQ(tipTexts().back(), "Network error. Please try again.");
    EXPECT_TRUE(events("designResult_share_click").empty());
    EXPECT_FALSE(screen->presentedScreen());
    backend.release();
    ASSERT_TRUE(pumpUntil([&] { return screen->originalImage().has_value(); }));
    // After release the original image arrives, and at least two requests to the slow path show
    // the load was started again.
    EXPECT_GE(backend.received("/img/slow").size(), 2u);  // loaded again
}

// Six good entries and one broken entry. The broken one is skipped, so six addresses are kept, but
// only the first five are loaded; the sixth is never requested.
TEST_F(ResultTest, BatchShowsTheFirstFiveOfSixAndTheCollageUsesThem) {
    auto list = nlohmann::json::array();
    const std::vector<std::array<std::uint8_t, 3>> colours = {{250, 0, 0},   {0, 250, 0},   {0, 0, 250},
                                                              {250, 250, 0}, {0, 250, 250}, {250, 0, 250}};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const auto name = "/img/age" + std::to_string(i) + ".jpg";
        backend.script(name, {{200, solidJpeg(colours[i][0], colours[i][1], colours[i][2]), "image/jpeg"}});
        list.push_back({{"processDestMap", {{"original", {{"destUrl", backend.url(name)}}}}}});
    }
    list.push_back({{"processDestMap", "broken"}});
    const auto screen = result<LXBabyBatchDetailController>(LXServerTemplateActionType::AI_BABY_BATCH,
                                                            ok({{"babyGenerationList", list}}));
    EXPECT_EQ(screen->imgURLArray.size(), 6u);
    ASSERT_TRUE(picturesLoaded(screen, 5));
    EXPECT_TRUE(backend.received("/img/age5").empty());
    EXPECT_EQ(screen->viewState()["heading"], "Your baby at different ages!");

    screen->downloadResult();
    ASSERT_TRUE(pumpUntil([&] { return !platform.photoLibrary->saved().empty(); }));
    const auto collage = platform.photoLibrary->saved()[0];
    // The collage is 1000 points wide times the device's screen scale, so the sampling below
    // multiplies points by the same scale.
    const double scale = platform.services.device->screenScale();
    EXPECT_EQ(collage.pixelWidth(), static_cast<int>(1000 * scale));
    // The circle shows the first picture, the corners the second to fifth.
    const auto bitmap = collage.bitmap();
    // Converts a point to a pixel by scaling both coordinates, then reads three bytes, because the
    // saved collage is read as RGB.
    auto at = [&](double x, double y) {
        const auto* p = bitmap->row(static_cast<int>(y * scale)) + 3 * static_cast<int>(x * scale);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Allows 12 per channel for the JPEG loss and resampling between the source picture and the
    // collage.
    auto near = [](std::array<int, 3> got, std::array<std::uint8_t, 3> want) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(got[c] - want[c]) > 12) {
                return false;
            }
        }
        return true;
    };
    // The centre (500, 500) falls in the circle, and the points 100 in from each corner fall in
    // the four cells.
    EXPECT_TRUE(near(at(500, 500), colours[0]));
    EXPECT_TRUE(near(at(100, 100), colours[1]));
    EXPECT_TRUE(near(at(900, 100), colours[2]));
    EXPECT_TRUE(near(at(100, 900), colours[3]));
    EXPECT_TRUE(near(at(900, 900), colours[4]));
    ASSERT_TRUE(pumpUntil([&] { return !tipTexts().empty(); }));
    EXPECT_EQ(tipTexts().back(), "Save Successful");
}

TEST_F(ResultTest, CollageIsDrawnOffTheMainQueueAndSharedAndSavedAsDrawnThere) {
    auto list = nlohmann::json::array();
    for (int i = 0; i < 5; ++i) {
        const auto name = "/img/b" + std::to_string(i) + ".jpg";
        backend.script(name, {{200, solidJpeg(40 * i, 200 - 30 * i, 90), "image/jpeg"}});
        list.push_back({{"processDestMap", {{"original", {{"destUrl", backend.url(name)}}}}}});
    }
    const auto screen = result<LXBabyBatchDetailController>(LXServerTemplateActionType::AI_BABY_BATCH,
                                                            ok({{"babyGenerationList", list}}));
    ASSERT_TRUE(picturesLoaded(screen, 5));
    std::vector<platform::Image> shown;
    for (const auto& picture : screen->imageViews()) {
        shown.push_back(*picture->image());
    }
    // The reference collage is drawn directly on the test's thread from the very images the view
    // shows, for the byte-for-byte check below.
    const auto expected = composeBatchCollage(shown, platform.services.device->screenScale());
    ASSERT_TRUE(expected);
    // Flushes queued main-queue work so only the download and share below are pending.
    platform.mainQueue->runUntilIdle();

    // Download, then Share while that collage is still being drawn: the loading indicator is up, and
    // both wait for the one collage, drawn once.
    bool loadingShown = false;
    // Records whether the loading indicator ever appeared. The indicator is already gone when
    // pumpUntil returns, so only the handler can see it.
    window->setChangeHandler([&] { loadingShown = loadingShown || window->loading().has_value(); });
    screen->downloadResult();
    screen->shareResult();
    // Right after both calls the collage is still being drawn: nothing is saved and no sheet is
    // up.
    EXPECT_TRUE(screen->isDrawingCollage());
    EXPECT_TRUE(platform.photoLibrary->saved().empty());
    EXPECT_FALSE(screen->presentedScreen());
    ASSERT_TRUE(pumpUntil([&] { return !screen->isDrawingCollage() && !window->loading(); }));
    EXPECT_TRUE(loadingShown);
    window->setChangeHandler(nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !platform.photoLibrary->saved().empty(); }));
    // A single save, a single sheet and a single share event show that the download and the share
    // were both served by one drawn collage.
    EXPECT_EQ(platform.photoLibrary->saved().size(), 1u);
    const auto sheet = std::dynamic_pointer_cast<LXActivityViewController>(screen->presentedScreen());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(events("designResult_share_click").size(), 1u);

    // Pixel for pixel what drawing on the main queue gives.
    for (const auto& drawn : {platform.photoLibrary->saved()[0], sheet->image()}) {
        const auto got = drawn.bitmap();
        const auto want = expected->bitmap();
        ASSERT_TRUE(got && want);
        ASSERT_EQ(got->width(), want->width());
        ASSERT_EQ(got->height(), want->height());
        for (int y = 0; y < want->height(); ++y) {
            // Each row is width * 3 bytes, because the rows are compared as RGB; the first row
            // that differs is reported.
            ASSERT_EQ(std::memcmp(got->row(y), want->row(y), static_cast<std::size_t>(want->width()) * 3), 0)
                << "row " << y;
        }
    }
}

// Scale 1.0 makes pixels equal points, so the coordinates below are the layout's own numbers.
TEST_F(ResultTest, CollageGeometryOnItsPixels) {
    const std::vector<platform::Image> pictures = {solid(255, 0, 0), solid(0, 255, 0), solid(0, 0, 255),
                                                   solid(255, 255, 0), solid(0, 0, 0)};
    const auto collage = composeBatchCollage(pictures, 1.0);
    ASSERT_TRUE(collage);
    ASSERT_EQ(collage->pixelWidth(), 1000);
    ASSERT_EQ(collage->pixelHeight(), 1000);
    const auto bitmap = collage->bitmap();
    auto px = [&](int x, int y) {
        const auto* p = bitmap->row(y) + 3 * x;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    using C = std::array<int, 3>;
    // Samples two pixels in from each corner, away from any edge blending.
    EXPECT_EQ(px(2, 2), (C{0, 255, 0}));        // top-left: second
    EXPECT_EQ(px(997, 2), (C{0, 0, 255}));      // top-right: third
    EXPECT_EQ(px(2, 997), (C{255, 255, 0}));    // bottom-left: fourth
    EXPECT_EQ(px(997, 997), (C{0, 0, 0}));      // bottom-right: fifth
    // The gap runs from 494.169 to 505.831, 11.662 wide, so column 500 and row 500 fall in white.
    EXPECT_EQ(px(500, 2), (C{255, 255, 255}));  // the white gap between the cells (494.169 to 505.831)
    EXPECT_EQ(px(2, 500), (C{255, 255, 255}));
    EXPECT_EQ(px(500, 500), (C{255, 0, 0}));            // the circle: first
    // 178 above the centre is within the white ring, while 160 above is within the picture.
    EXPECT_EQ(px(500, 500 - 178), (C{255, 255, 255}));  // inside the white border (17.493 wide)
    EXPECT_EQ(px(500, 500 - 160), (C{255, 0, 0}));
    // (367, 367) lies about 188 from the centre (133 × √2), beyond the circle. (320, 320), about
    // 255 away, is the corner of the circle's bounding square and still shows the cell beneath.
    EXPECT_EQ(px(367, 367), (C{0, 255, 0}));  // just outside the circle: the cell beneath
    EXPECT_EQ(px(320, 320), (C{0, 255, 0}));  // the circle's frame corner is not part of it

    // Four pictures are too few: no collage is produced.
    EXPECT_FALSE(composeBatchCollage({pictures.begin(), pictures.begin() + 4}, 1.0));

    // The picture the view shows in the circle: cut to it, transparent outside.
    const auto round = circularPicture(pictures[0], 100);
    ASSERT_TRUE(round && round->hasAlpha());
    const auto rb = round->bitmap();
    EXPECT_EQ(rb->row(0)[3], 0);              // corner: outside
    EXPECT_EQ(rb->row(50)[4 * 50 + 3], 255);  // centre: inside
    EXPECT_EQ(rb->row(50)[4 * 50 + 0], 255);  // the first picture's colour
    // Scale 2.0 doubles the pixel width to 2000.
    EXPECT_EQ(composeBatchCollage(pictures, 2.0)->pixelWidth(), 2000);
}

TEST_F(ResultTest, ShareOpensTheSheetWhichRunsAnActivityAndClosesOnResignActive) {
    const auto screen = result<LXStickersDetailViewController>(
        LXServerTemplateActionType::AI_STICKER,
        ok({{"processDestMap", destMap({backend.url("/img/1.jpg")})}}));
    ASSERT_TRUE(picturesLoaded(screen, 1));
    screen->shareResult();
    EXPECT_EQ(events("designResult_share_click").size(), 1u);
    auto sheet = std::dynamic_pointer_cast<LXActivityViewController>(screen->presentedScreen());
    ASSERT_TRUE(sheet);
    // The sheet excludes six activities.
    EXPECT_EQ(sheet->viewState()["excluded"].size(), 6u);
    // Choosing copy performs one activity on the displayed picture, 60 pixels wide like solid's
    // default, and closes the sheet.
    window->dispatchGesture(sheet->screenId(), "activity", {{"name", "copy"}});
    ASSERT_EQ(platform.shareService->performed.size(), 1u);
    EXPECT_EQ(platform.shareService->performed[0].activity, platform::ShareActivity::copy);
    EXPECT_EQ(platform.shareService->performed[0].image.pixelWidth(), 60);
    EXPECT_FALSE(screen->presentedScreen());

    screen->shareResult();
    ASSERT_TRUE(screen->presentedScreen());
    // The window resigning active closes an open sheet.
    platform.services.notificationCenter->post(platform::notifications::kWillResignActive);
    EXPECT_FALSE(screen->presentedScreen());
}

// Each activity's outcome is told as what happened: Copy says it copied, a failed Open in Viewer
// says no app opened the photo; a done activity closes the sheet.
TEST_F(ResultTest, TheShareSheetTellsWhatEachActivityDid) {
    struct Case {
        const char* activity;
        bool succeeds;
        // An empty string means no toast is expected.
        const char* tip;  // "" for none
    };
    const std::vector<Case> cases = {
        {"copy", true, "Copied"},         {"saveAs", true, ""},
        {"openInViewer", true, ""},       {"openInViewer", false, "No app could open the photo."},
        {"saveAs", false, "Save Failed"},
    };
    const auto screen = result<LXStickersDetailViewController>(
        LXServerTemplateActionType::AI_STICKER,
        ok({{"processDestMap", destMap({backend.url("/img/1.jpg")})}}));
    ASSERT_TRUE(picturesLoaded(screen, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.activity) + (c.succeeds ? " done" : " failed"));
        screen->shareResult();
        auto sheet = screen->presentedScreen();
        ASSERT_TRUE(sheet);
        // Set before the gesture, so that the share service reports this case's outcome.
        platform.shareService->succeeds = c.succeeds;
        const auto tipsBefore = tipTexts().size();
        window->dispatchGesture(sheet->screenId(), "activity",
                                {{"name", c.activity}, {"target", "/tmp/x.jpg"}});
        // Lets the outcome's toast be posted before counting.
        platform.mainQueue->runUntilIdle();
        if (*c.tip == '\0') {
            EXPECT_EQ(tipTexts().size(), tipsBefore);
        } else {
            ASSERT_EQ(tipTexts().size(), tipsBefore + 1);
            EXPECT_EQ(tipTexts().back(), c.tip);
        }
        // Only a successful activity closes the sheet; a failed one leaves it open, and the test
        // cancels it so the next case opens a new one.
        EXPECT_EQ(screen->presentedScreen() == nullptr, c.succeeds);
        if (screen->presentedScreen()) {
            window->dispatchGesture(sheet->screenId(), "cancel", {});
        }
    }
}

TEST_F(ResultTest, DownloadAsksForAccessAndARefusalSavesNothing) {
    const auto screen = result<LXStickersDetailViewController>(
        LXServerTemplateActionType::AI_STICKER,
        ok({{"processDestMap", destMap({backend.url("/img/1.jpg")})}}));
    ASSERT_TRUE(picturesLoaded(screen, 1));
    // Denied access shows "No authorized" and saves nothing. The next two calls cover a failed
    // save and then a successful one.
    platform.photoLibrary->answer = platform::PermissionStatus::Denied;
    screen->downloadResult();
    platform.mainQueue->runUntilIdle();
    ASSERT_FALSE(tipTexts().empty());
    EXPECT_EQ(tipTexts().back(), "No authorized");
    EXPECT_TRUE(platform.photoLibrary->saved().empty());

    platform.photoLibrary->answer = platform::PermissionStatus::Authorized;
    platform.photoLibrary->saveSucceeds = false;
    screen->downloadResult();
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(tipTexts().back(), "Save Failed");

    platform.photoLibrary->saveSucceeds = true;
    screen->downloadResult();
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(tipTexts().back(), "Save Successful");
    EXPECT_EQ(platform.photoLibrary->saved().size(), 1u);
}

// The save's toast reaches the user also when they left the result screen before the save ended.
TEST_F(ResultTest, TheSaveToastDoesNotNeedTheResultScreen) {
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "saved" : "not saved");
        auto screen = result<LXStickersDetailViewController>(
            LXServerTemplateActionType::AI_STICKER,
            ok({{"processDestMap", destMap({backend.url("/img/1.jpg")})}}));
        ASSERT_TRUE(picturesLoaded(screen, 1));
        // holdSaves keeps the save pending until finishHeldSaves, so the screen can be popped and
        // released first.
        platform.photoLibrary->holdSaves = true;
        platform.photoLibrary->saveSucceeds = succeeds;
        screen->downloadResult();
        std::weak_ptr<LXStickersDetailViewController> weak = screen;
        window->dispatchGesture(screen->screenId(), "pop", {});
        screen.reset();
        platform.mainQueue->runUntilIdle();
        // The expired weak pointer proves the screen is destroyed before the save ends, so the
        // toast below cannot come from it.
        ASSERT_TRUE(weak.expired());
        const auto tipsBefore = tipTexts().size();

        platform.photoLibrary->finishHeldSaves();
        platform.mainQueue->runUntilIdle();
        ASSERT_EQ(tipTexts().size(), tipsBefore + 1);
        EXPECT_EQ(tipTexts().back(), succeeds ? "Save Successful" : "Save Failed");
    }
}

TEST_F(ResultTest, RecreateReturnsToTheCreationScreenWithItsPhotos) {
    auto creation = std::make_shared<LXStickersViewController>();
    auto photo = slotPhoto();
    creation->image = photo.image;
    creation->imageData = photo.bytes;
    pushed(creation);
    // A progress screen sits between the creation screen and the result, as it does after a
    // submission.
    auto progressScreen = pushed(std::make_shared<LXTemplateProcessViewController>());
    const auto screen = result<LXStickersDetailViewController>(LXServerTemplateActionType::AI_STICKER,
                                                               ok({{"processDestMap", destMap({})}}), true);
    EXPECT_FALSE(screen->viewState()["recreateBtn"]["hidden"]);
    window->dispatchGesture(screen->screenId(), "recreate", {});
    // Recreate goes back past the progress screen to the creation screen, whose photo bytes are
    // unchanged.
    EXPECT_EQ(top(), creation);
    EXPECT_EQ(creation->imageData, photo.bytes);

    // Without recreate (from the Board) the gesture does nothing; back goes to the root.
    const auto fromBoard = result<LXStickersDetailViewController>(LXServerTemplateActionType::AI_STICKER,
                                                                  ok({{"processDestMap", destMap({})}}));
    EXPECT_TRUE(fromBoard->viewState()["recreateBtn"]["hidden"]);
    window->dispatchGesture(fromBoard->screenId(), "recreate", {});
    EXPECT_EQ(top(), fromBoard);
    window->dispatchGesture(fromBoard->screenId(), "pop", {});
    // Back from a result opened without recreate leaves only the root.
    EXPECT_EQ(nav->screens().size(), 1u);
}

}  // namespace
}  // namespace pictavo::testing
