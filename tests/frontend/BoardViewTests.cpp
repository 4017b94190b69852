// The Board's view drawn offscreen from the real screen: rows of running and failed tasks, the grid
// of finished covers (from the image loader's disk cache), edit mode from a held mouse button, the
// delete dialog, the empty state, and the desktop's ways to refresh (a mouse drag, the wheel or
// touchpad at the top, F5 and Ctrl+R). Any QML warning fails a test. With LUMORA_SCREENSHOT_DIR set,
// the pictures are saved there as board.png, board-edit.png, board-delete.png, board-empty.png,
// board-network.png and board-refreshing.png.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QtQuickTest/quicktest.h>
#include <QAccessible>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include <unistd.h>

#include "FrontendTesting.h"
#include "LumoraBuildPaths.h"
#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Board/LXBoardDeleteAlertController.h"
#include "Pictavo/Class/Board/LXBoardViewController.h"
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

class BoardViewTest : public frontend_testing::ScreenWindowTest {
  protected:
    BoardViewTest() : ScreenWindowTest(frontend_testing::offlineBundle("board-view", {"BoardList"})) {}

    void SetUp() override {
        ScreenWindowTest::SetUp();
        board = std::make_shared<LXBoardViewController>();
        nav = LXBaseNavigationController::withRoot(board, true);
        show(nav);
        if (HasFatalFailure()) {
            return;
        }
        // The first page's request to the closed port fails.
        ASSERT_TRUE(QTest::qWaitFor([&] { return board->listRequestsFinished() == 1; }, 20000));
    }
    void releaseScreens() override {
        nav.reset();
        board.reset();
    }

    void clearTips() {
        while (!window->tips().empty()) {
            window->hideTip(window->tips().front().id);
        }
    }

    // Two rows (running, failed) and five finished tiles, every cover in the disk cache.
    void showTasks() {
        const std::vector<std::pair<QColor, QColor>> palette = {
            {QColor("#FF9A8B"), QColor("#6A4CF0")}, {QColor("#43CEA2"), QColor("#185A9D")},
            {QColor("#F7971E"), QColor("#FF5E62")}, {QColor("#8E2DE2"), QColor("#4A00E0")},
            {QColor("#56CCF2"), QColor("#2F80ED")}, {QColor("#F953C6"), QColor("#B91D73")},
            {QColor("#11998E"), QColor("#38EF7D")}};
        const std::vector<std::tuple<std::string, std::string, std::string>> tasks = {
            {"IN_QUEUE", "AI_STICKER", "Cartoon Sticker Pack"},
            {"FAILED", "AI_HUG", "Warm Hug"},
            {"SUCCEEDED", "AI_STICKER", "Pixel Hero"},
            {"SUCCEEDED", "AI_BABY", "Future Baby"},
            {"SUCCEEDED", "AI_HUG", "Hug"},
            {"SUCCEEDED", "AI_BABY_BATCH", "Baby Ages"},
            {"SUCCEEDED", "AI_STICKER", "Neon Pop"}};
        auto data = json::array();
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            const auto url = "https://img.example/board-" + std::to_string(i) + ".jpg";
            // A cover is kept under its task, with whose deletion it goes.
            const auto file = platform::ImageLoader::shared()->diskPath(url, "task-" + std::to_string(i));
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << coverJpeg(palette[i].first, palette[i].second, 600, 800);
            data.push_back({{"processId", "task-" + std::to_string(i)},
                            {"tagId", "tag"},
                            {"defaultCover", url},
                            {"category", std::get<1>(tasks[i])},
                            {"processStatus", std::get<0>(tasks[i])},
                            {"title", std::get<2>(tasks[i])}});
        }
        board->handleListAnswer(json{{"code", 0}, {"data", data}});
        clearTips();
        waitUntilSettled();
    }

    void waitUntilSettled() {
        auto* screen = item(QStringLiteral("screen-%1").arg(board->screenId()));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto state = board->viewState();
                for (const auto* list : {&state["tiles"], &state["rows"]}) {
                    for (const auto& entry : *list) {
                        if (entry["picture"] == "") {
                            return false;
                        }
                    }
                }
                return frontend_testing::imagesReady(screen);
            },
            10000));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
        QTest::qWait(50);
    }

    std::shared_ptr<LXBaseNavigationController> nav;
    std::shared_ptr<LXBoardViewController> board;
};

TEST_F(BoardViewTest, RowsTilesEditModeFromAHeldButtonAndTheDeleteDialog) {
    showTasks();
    ASSERT_NE(item("boardRow-0"), nullptr);
    ASSERT_NE(item("boardRow-1"), nullptr);
    ASSERT_NE(item("boardTile-0"), nullptr);
    EXPECT_EQ(item("tileDelete"), nullptr);
    EXPECT_EQ(item("emptyView"), nullptr);
    // A row's cover has rounded corners over the row's own background: its corner pixel is the
    // background's, its centre the cover's.
    auto* cover = item("rowCover");
    ASSERT_NE(cover, nullptr);
    const QRect box = cover->mapRectToScene(QRectF(0, 0, cover->width(), cover->height())).toRect();
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    QImage picture;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            picture = host->quickWindow()->grabWindow();
            return distance(picture.pixel(box.center()), picture.pixel(box.left() - 2, box.center().y())) >
                   60;
        },
        3000));
    EXPECT_LT(distance(picture.pixel(box.topLeft()), picture.pixel(box.left() - 2, box.top())), 30);
    EXPECT_LT(distance(picture.pixel(box.bottomRight()), picture.pixel(box.right() + 2, box.bottom())), 30);
    savePicture("board.png");
    // A screen reader hears a row's and a tile's task by its title and its state.
    const auto spokenName = [&](const QString& cell) {
        std::function<QQuickItem*(QQuickItem*)> control = [&](QQuickItem* at) -> QQuickItem* {
            if (QString::fromLatin1(at->metaObject()->className()).startsWith("Tappable")) {
                return at;
            }
            for (auto* child : at->childItems()) {
                if (auto* found = control(child)) {
                    return found;
                }
            }
            return nullptr;
        };
        auto* found = item(cell) ? control(item(cell)) : nullptr;
        QAccessibleInterface* node = found ? QAccessible::queryAccessibleInterface(found) : nullptr;
        return node ? node->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(spokenName("boardTile-0"), "Pixel Hero, ready");
    EXPECT_EQ(spokenName("boardRow-1"), "Warm Hug, Failed to generate, please resubmit.");

    // A held mouse button is a long press: edit mode.
    const QPoint at = centre(item("boardTile-1"));
    QTest::mousePress(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->isCellEditing(); }, 3000));
    QTest::mouseRelease(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("tileDelete") != nullptr; }, 3000));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    savePicture("board-edit.png");

    click(item("tileDelete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("deletePanel") != nullptr; }, 3000));
    ASSERT_TRUE(std::dynamic_pointer_cast<LXBoardDeleteAlertController>(board->presentedScreen()));
    QTest::qWait(400);  // the dialog fades in
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    savePicture("board-delete.png");

    click(item("cancelButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("deletePanel") == nullptr; }, 3000));
    EXPECT_EQ(board->presentedScreen(), nullptr);
    // A tap in edit mode only leaves it.
    click(item("boardTile-0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->isCellEditing(); }, 3000));
    EXPECT_EQ(nav->screens().size(), 1u);

    // Escape closes the delete dialog, then leaves edit mode.
    QTest::mousePress(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->isCellEditing(); }, 3000));
    QTest::mouseRelease(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("tileDelete") != nullptr; }, 3000));
    click(item("tileDelete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("deletePanel") != nullptr; }, 3000));
    QTest::keyClick(host->quickWindow(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->presentedScreen() == nullptr; }, 3000));
    EXPECT_TRUE(board->isCellEditing());
    QTest::keyClick(host->quickWindow(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->isCellEditing(); }, 3000));
    EXPECT_EQ(nav->screens().size(), 1u);
}

TEST_F(BoardViewTest, EmptyState) {
    board->handleListAnswer(json{{"code", 0}, {"data", json::array()}});
    clearTips();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("generateButton") != nullptr; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frontend_testing::imagesReady(host->quickWindow()->contentItem()); }, 5000));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    savePicture("board-empty.png");
}

// A list that could not be read (here: the server's port is closed) shows the network state with
// Retry in place of the empty state; Retry asks again.
TEST_F(BoardViewTest, NetworkStateWithRetry) {
    clearTips();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("boardRetryButton") != nullptr; }, 3000));
    EXPECT_EQ(item("emptyView"), nullptr);
    EXPECT_EQ(item("generateButton"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frontend_testing::imagesReady(host->quickWindow()->contentItem()); }, 5000));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    savePicture("board-network.png");

    click(item("boardRetryButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->listRequestsFinished() == 2; }, 10000));
    clearTips();
}

// While refreshing, the header's "Refreshing" sits above the first row, not over it.
TEST_F(BoardViewTest, TheRefreshingHeaderIsAboveTheFirstRow) {
    showTasks();
    board->header().refreshingBlock = nullptr;  // the header shows its state; no request is sent
    board->header().beginRefreshing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("refreshText") != nullptr; }, 3000));
    QTest::qWait(400);  // the collection makes room for the header
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    auto* text = item("refreshText");
    auto* row = item("boardRow-0");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(row, nullptr);
    const QRectF label = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
    const QRectF first = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    EXPECT_LE(label.bottom(), first.top())
        << "label " << label.top() << "-" << label.bottom() << ", row from " << first.top();
    auto* note = item("boardNote");
    ASSERT_NE(note, nullptr);
    EXPECT_GE(label.top(), note->mapRectToScene(QRectF(0, 0, note->width(), note->height())).bottom());
    savePicture("board-refreshing.png");
    board->header().endRefreshing();
}

// Every desktop way to refresh sends the first-page request again.
TEST_F(BoardViewTest, RefreshByDragWheelAndKeys) {
    showTasks();
    auto* quick = host->quickWindow();
    int expected = board->listRequestsFinished();
    const auto refreshed = [&] {
        ++expected;
        return QTest::qWaitFor(
            [&] { return board->listRequestsFinished() == expected && !board->isLoading(); }, 10000);
    };

    // A mouse drag down from the top of the collection, let go past the threshold.
    const QPoint start = centre(item("boardRow-0"));
    QTest::mousePress(quick, Qt::LeftButton, Qt::NoModifier, start);
    for (int dy = 10; dy <= 200; dy += 10) {
        QTest::mouseMove(quick, start + QPoint(0, dy), 16);
    }
    QTest::mouseRelease(quick, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 200), 16);
    ASSERT_TRUE(refreshed()) << "drag";

    // A touchpad scrolling up at the top.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->header().isRefreshing(); }, 5000));
    QTest::qWait(300);
    for (int i = 0; i < 8; ++i) {
        const QPointF at = centre(item("boardTile-0"));
        QWheelEvent wheel(at, quick->mapToGlobal(at), QPoint(0, 20), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, i == 0 ? Qt::ScrollBegin : Qt::ScrollUpdate, false,
                          Qt::MouseEventSynthesizedBySystem);
        QGuiApplication::sendEvent(quick, &wheel);
        QTest::qWait(16);
    }
    ASSERT_TRUE(refreshed()) << "touchpad";

    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_F5, Qt::NoModifier}, std::pair{Qt::Key_R, Qt::ControlModifier}}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !board->header().isRefreshing(); }, 5000));
        QTest::keyClick(quick, key, modifiers);
        ASSERT_TRUE(refreshed()) << "key " << key;
    }
    clearTips();
}

}  // namespace
