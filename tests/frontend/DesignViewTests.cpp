// The home catalogue's view drawn offscreen from the real screen: the carousel, the tag bar, the
// template grid with pictures from the image loader's disk cache, the pinned bar with the blur band,
// and the no-network view. Any QML warning fails a test. With LUMORA_SCREENSHOT_DIR set, the window
// pictures are saved there as home.png and home-no-network.png.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QtQuickTest/quicktest.h>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

#include "FrontendTesting.h"
#include "LumoraBuildPaths.h"
#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Design/LXDesignViewController.h"
#include "Platform/ImageLoader.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtWindowHost.h"
#include "ScreenWindowTest.h"
#include "tests/support/AppTestFixture.h"

namespace {

using frontend_testing::coverJpeg;

using frontend_testing::findVisible;

using namespace pictavo;
using nlohmann::json;

using frontend_testing::imagesReady;

class DesignViewTest : public frontend_testing::ScreenWindowTest {
  protected:
    DesignViewTest() : ScreenWindowTest(frontend_testing::offlineBundle("design-view", {"HomeTagList"})) {}

    void SetUp() override {
        ScreenWindowTest::SetUp();
        design = std::make_shared<LXDesignViewController>();
        nav = LXBaseNavigationController::withRoot(design, true);
        show(nav);
        if (HasFatalFailure()) {
            return;
        }
        // The request to the closed port fails: the no-network view.
        ASSERT_TRUE(QTest::qWaitFor([&] { return design->homeRequestsFinished() == 1; }, 20000));
    }
    void releaseScreens() override {
        nav.reset();
        design.reset();
    }

    // Puts a picture for `url` in the image loader's disk cache, so loading it needs no server.
    static void cachePicture(const std::string& url, const std::string& bytes) {
        const auto file = platform::ImageLoader::shared()->diskPath(url);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

    // A catalogue of three tags and three banners whose pictures are all cached.
    json catalogue() {
        const std::vector<std::pair<QColor, QColor>> palette = {
            {QColor("#FF9A8B"), QColor("#6A4CF0")}, {QColor("#43CEA2"), QColor("#185A9D")},
            {QColor("#F7971E"), QColor("#FF5E62")}, {QColor("#8E2DE2"), QColor("#4A00E0")},
            {QColor("#56CCF2"), QColor("#2F80ED")}, {QColor("#F953C6"), QColor("#B91D73")}};
        const std::vector<std::string> names = {"Cartoon Sticker Pack",
                                                "Pixel Hero",
                                                "Watercolour Portrait",
                                                "Future Baby",
                                                "Warm Hug Together With A Long Name",
                                                "Neon Pop"};
        auto models = json::array();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto url = "https://img.example/cover-" + std::to_string(i) + ".jpg";
            cachePicture(url, coverJpeg(palette[i].first, palette[i].second, 331, 441));
            models.push_back({{"modelId", "m" + std::to_string(i)},
                              {"modelName", names[i]},
                              {"category", "AI_STICKER"},
                              {"modelAvatar", url}});
        }
        auto carousel = json::array();
        const std::vector<std::string> titles = {"Turn your selfie into a sticker pack",
                                                 "Meet your future baby", "A hug across the years"};
        for (std::size_t i = 0; i < titles.size(); ++i) {
            const auto url = "https://img.example/banner-" + std::to_string(i) + ".jpg";
            cachePicture(url, coverJpeg(palette[i + 3].first, palette[i + 3].second, 750, 750));
            carousel.push_back(
                {{"tagId", i == 0 ? "stickers" : "baby"}, {"cover", url}, {"title", titles[i]}});
        }
        return {{"code", 0},
                {"data",
                 {{"carousel", carousel},
                  {"tags",
                   {{{"tagId", "stickers"}, {"tagName", "Stickers"}, {"imgModels", models}},
                    {{"tagId", "baby"},
                     {"tagName", "AI Baby"},
                     {"imgModels", json::array({models[3], models[1]})}},
                    {{"tagId", "hug"}, {"tagName", "Hug"}, {"imgModels", json::array({models[4]})}},
                    {{"tagId", "portrait"}, {"tagName", "Portraits"}, {"imgModels", json::array()}}}}}}};
    }

    void waitUntilSettled() {
        auto* screen = item(QStringLiteral("screen-%1").arg(design->screenId()));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto state = design->viewState();
                for (const auto& entry : state["items"]) {
                    if (entry["picture"] == "") {
                        return false;
                    }
                }
                for (const auto& page : state["carousel"]["pages"]) {
                    if (page["picture"] == "") {
                        return false;
                    }
                }
                return item("loading") == nullptr && imagesReady(screen);
            },
            10000));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    }

    std::shared_ptr<LXBaseNavigationController> nav;
    std::shared_ptr<LXDesignViewController> design;
};

TEST_F(DesignViewTest, NoNetworkViewOffersRetry) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item("noNetworkView") != nullptr && item("loading") == nullptr; }, 5000));
    auto* retry = item("retryButton");
    ASSERT_NE(retry, nullptr);
    EXPECT_DOUBLE_EQ(retry->height(), 45);
    EXPECT_DOUBLE_EQ(item("noNetworkView")->width(), 390 - 60);
    EXPECT_EQ(item("templateCell-0"), nullptr);
    savePicture("home-no-network.png");

    // Retry, once touches are accepted, asks again (and fails again at the closed port).
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return design->touchesEnabled() && item("touchBlocker") == nullptr; }, 5000));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    click(item("retryButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return design->homeRequestsFinished() == 2; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return item("noNetworkView") != nullptr; }, 5000));
}

TEST_F(DesignViewTest, CatalogueWithCarouselTagBarAndGrid) {
    design->handleHomeAnswer(catalogue());
    waitUntilSettled();
    EXPECT_EQ(item("noNetworkView"), nullptr);

    // Grid cells: floor((390 - 44) / 2) wide, width / 331 x 441 high, 16 from the edge, 12 apart.
    auto* first = item("templateCell-0");
    auto* second = item("templateCell-1");
    auto* third = item("templateCell-2");
    ASSERT_TRUE(first && second && third);
    EXPECT_DOUBLE_EQ(first->width(), 173);
    EXPECT_NEAR(first->height(), 173.0 / 331 * 441, 0.01);
    EXPECT_DOUBLE_EQ(first->mapToScene({0, 0}).x(), 16);
    EXPECT_DOUBLE_EQ(second->mapToScene({0, 0}).x(), 16 + 173 + 12);
    EXPECT_NEAR(third->mapToScene({0, 0}).y(), 470 + first->height() + 12, 0.01);
    EXPECT_DOUBLE_EQ(first->mapToScene({0, 0}).y(), 470);  // under the header (390 + 80)

    // The carousel: square, with a Try Now button of 140 x 35.
    auto* carousel = item("carousel");
    ASSERT_NE(carousel, nullptr);
    EXPECT_DOUBLE_EQ(carousel->width(), 390);
    EXPECT_DOUBLE_EQ(carousel->height(), 390);
    auto* button = item("tryNowButton");
    ASSERT_NE(button, nullptr);
    EXPECT_DOUBLE_EQ(button->width(), 140);
    EXPECT_DOUBLE_EQ(button->height(), 35);
    EXPECT_DOUBLE_EQ(button->property("radius").toDouble(), 17.5);

    // The tag bar: 47 high, its bottom 4 above the header's bottom; the selected cell bordered.
    auto* bar = item("tagBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_DOUBLE_EQ(bar->height(), 47);
    EXPECT_DOUBLE_EQ(bar->mapToScene(QPointF(0, 0)).y(), 470 - 4 - 47);
    auto* selected = item("tagCell-0");
    ASSERT_NE(selected, nullptr);
    EXPECT_DOUBLE_EQ(selected->property("border").value<QObject*>()->property("width").toDouble(), 1.5);
    EXPECT_EQ(item("blurBand"), nullptr);
    savePicture("home.png");

    // Scrolled far down the bar pins at tagViewY (47 + 64) and the blur band shows.
    auto* grid = item("designGrid");
    ASSERT_NE(grid, nullptr);
    grid->setProperty("contentY", 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("blurBand") != nullptr; }, 5000));
    EXPECT_DOUBLE_EQ(bar->mapToScene(QPointF(0, 0)).y(), 111);
    EXPECT_DOUBLE_EQ(item("blurBand")->height(), 111 + 47);
    grid->setProperty("contentY", 0);

    // A tag tap, once touches are accepted, reaches the screen and the grid follows.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return design->touchesEnabled() && item("touchBlocker") == nullptr; }, 5000));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    click(item("tagCell-1"));
    EXPECT_EQ(design->tagSelectIndex(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return item("templateCell-1") && !item("templateCell-2"); }, 5000));

    // Try Now on the first banner goes back to its tag and scrolls the grid to it.
    click(item("tryNowButton"));
    EXPECT_EQ(design->tagSelectIndex(), 0u);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return grid->property("contentY").toDouble() == 390 - 35 - (47 + 44); }, 5000));
}

// A change elsewhere on the screen leaves the carousel on its page, the tag bar where the user
// scrolled it, and the grid's and the tag bar's cells: only the rows whose state changed are
// updated, in place.
TEST_F(DesignViewTest, ChangesKeepScrollPositionsAndCells) {
    auto answer = catalogue();
    for (int i = 0; i < 10; ++i) {
        answer["data"]["tags"].push_back({{"tagId", "extra-" + std::to_string(i)},
                                          {"tagName", "More tag " + std::to_string(i)},
                                          {"imgModels", answer["data"]["tags"][0]["imgModels"]}});
    }
    design->handleHomeAnswer(answer);
    waitUntilSettled();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return design->touchesEnabled() && item("touchBlocker") == nullptr; }, 5000));
    auto* carousel = item("carousel");
    auto* bar = item("tagBar");
    ASSERT_TRUE(carousel && bar);
    QPointer<QQuickItem> firstCell = item("templateCell-0");
    QPointer<QQuickItem> firstTag = item("tagCell-0");
    ASSERT_TRUE(firstCell && firstTag);

    // The user swipes to the second banner: the page indicator follows, the page stays.
    carousel->setProperty("contentX", 390.0);
    design->handleGesture("carouselScrolled", {{"offsetX", 390}, {"pageWidth", 390}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return design->viewState()["carousel"]["currentPage"] == 1; }, 5000));
    QTest::qWait(50);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    EXPECT_DOUBLE_EQ(carousel->property("contentX").toDouble(), 390);
    EXPECT_EQ(item("templateCell-0"), firstCell.data());
    EXPECT_EQ(item("tagCell-0"), firstTag.data());

    // The tag bar scrolled along; a tap on a tag there changes two tag cells in place and the bar
    // stays where it is.
    const double scrolled = 500;
    bar->setProperty("contentX", bar->property("originX").toDouble() + scrolled);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    QPointer<QQuickItem> tapped = item("tagCell-6");
    ASSERT_TRUE(tapped);
    const auto centre = tapped->mapToScene(QPointF(tapped->width() / 2, tapped->height() / 2));
    ASSERT_GT(centre.x(), 0);
    ASSERT_LT(centre.x(), 390);
    const double left = tapped->mapToScene({0, 0}).x();
    click(tapped);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return tapped &&
                   tapped->property("border").value<QObject*>()->property("width").toDouble() == 1.5;
        },
        5000));
    EXPECT_EQ(design->tagSelectIndex(), 6u);
    EXPECT_EQ(item("tagCell-6"), tapped.data());
    // The tapped cell stays under the finger (cells off to the left may change width with their
    // selection, which the bar absorbs in its origin).
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    EXPECT_NEAR(tapped->mapToScene({0, 0}).x(), left, 0.5);
    EXPECT_GT(bar->property("contentX").toDouble() - bar->property("originX").toDouble(), scrolled - 10);
    EXPECT_DOUBLE_EQ(carousel->property("contentX").toDouble(), 390);
    // The new tag has the same templates: the grid keeps its cells.
    EXPECT_EQ(item("templateCell-0"), firstCell.data());
}

}  // namespace
