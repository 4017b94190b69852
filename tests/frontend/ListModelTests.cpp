// Lists keep their place: a screen's keyed list reaches QML as a list model that changes row by
// row, so a scrolled list holds its position and keeps its delegates when one row changes, a page
// is appended or another screen changes.

#include <functional>
#include <memory>
#include <string>

#include <QtQuickTest/quicktest.h>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "LumoraBuildPaths.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtWindowHost.h"
#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"

namespace {

using namespace platform;
using frontend_testing::findItem;
using nlohmann::json;

// A screen with a list of tasks keyed by id; the test changes rows and the caption.
class TaskListScreen : public ui::Screen {
  public:
    std::string viewName() const override { return "TestListScreen"; }
    json viewState() const override { return {{"caption", caption}, {"rows", rows}}; }
    std::vector<ui::KeyedList> keyedLists() const override { return {{"/rows", "id"}}; }

    void appendPage(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            rows.push_back({{"id", i}, {"title", "Task " + std::to_string(i)}, {"done", false}});
        }
        setNeedsDisplay();
    }
    void markDone(int id) {
        for (auto& row : rows) {
            if (row["id"] == id) {
                row["done"] = true;
            }
        }
        setNeedsDisplay();
    }
    void setCaption(std::string text) {
        caption = std::move(text);
        setNeedsDisplay();
    }

    std::string caption = "Tasks";
    json rows = json::array();
};

class ListModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frontend_testing::recordedWarnings().clear();
        queue = std::make_shared<qt::QtMainQueue>();
        host = std::make_unique<qt::QtWindowHost>(
            qt::RendererPaths{{LUMORA_TEST_VIEWS_DIR}, {}, LUMORA_IMAGES_DIR});
        window = ui::Window::create(queue, {390, 844}, {47, 0, 34, 0});
        list = std::make_shared<TaskListScreen>();
        list->appendPage(0, 1000);
        other = std::make_shared<TaskListScreen>();
        auto nav = std::make_shared<ui::NavigationStack>();
        nav->navigationBarHidden = true;
        nav->setRootScreen(list);
        tabs = std::make_shared<ui::TabContainer>();
        tabs->setScreens({nav, other}, {{"Tasks", "", "", 0}, {"Other", "", "", 0}});
        window->setRootScreen(tabs);
        window->makeKeyAndVisible();
        host->show(window);
        ASSERT_NE(host->quickWindow(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->quickWindow()));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return rows() && rows()->property("count").toInt() == 1000; }, 5000));
    }

    void TearDown() override {
        host->close();
        EXPECT_TRUE(frontend_testing::recordedWarnings().isEmpty())
            << frontend_testing::recordedWarnings().join(QLatin1Char('\n')).toStdString();
        frontend_testing::recordedWarnings().clear();
    }

    QQuickItem* screenItem() const {
        return findItem(host->quickWindow()->contentItem(),
                        QStringLiteral("screen-%1").arg(list->screenId()));
    }
    QQuickItem* rows() const { return findItem(screenItem(), QStringLiteral("rows")); }
    QQuickItem* row(int id) const { return findItem(rows(), QStringLiteral("row-%1").arg(id)); }
    QObject* view() const {
        auto* rowsItem = rows();
        return rowsItem ? rowsItem->parentItem() : nullptr;
    }
    int built() const { return view()->property("built").toInt(); }
    double contentY() const { return rows()->property("contentY").toDouble(); }

    std::shared_ptr<qt::QtMainQueue> queue;
    std::unique_ptr<qt::QtWindowHost> host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TabContainer> tabs;
    std::shared_ptr<TaskListScreen> list;
    std::shared_ptr<TaskListScreen> other;
};

TEST_F(ListModelTest, AScrolledListKeepsItsPlaceAndItsRows) {
    // Scrolled to row 400 of 1,000.
    rows()->setProperty("contentY", 20000.0);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(405) != nullptr; }, 5000));
    const int builtBefore = built();
    QPointer<QQuickItem> changed = row(405);
    QPointer<QQuickItem> neighbour = row(406);
    ASSERT_TRUE(changed && neighbour);

    // One row's state changes: that row shows it, in place; no delegate is built again.
    list->markDone(405);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return changed && changed->property("color").value<QColor>() == QColor("#2E7D32"); }, 5000));
    EXPECT_EQ(findItem(changed, "rowTitle")->property("text").toString(), "Task 405 (done)");
    EXPECT_EQ(row(405), changed.data());
    EXPECT_EQ(row(406), neighbour.data());
    EXPECT_DOUBLE_EQ(contentY(), 20000);
    EXPECT_EQ(built(), builtBefore);

    // A page appended far below: the position holds and nothing on screen is rebuilt.
    list->appendPage(1000, 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows()->property("count").toInt() == 1020; }, 5000));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    EXPECT_DOUBLE_EQ(contentY(), 20000);
    EXPECT_EQ(built(), builtBefore);
    EXPECT_EQ(row(406), neighbour.data());

    // Another field of the same screen, and another screen, change: the list is left alone.
    list->setCaption("Tasks (1)");
    other->setCaption("Elsewhere");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return findItem(screenItem(), "caption")->property("text").toString() == "Tasks (1)"; }, 5000));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
    EXPECT_DOUBLE_EQ(contentY(), 20000);
    EXPECT_EQ(built(), builtBefore);
    EXPECT_EQ(row(405), changed.data());

    // Scrolling on builds only the rows that come into view.
    rows()->setProperty("contentY", 50000.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(1005) != nullptr; }, 5000));
    EXPECT_GT(built(), builtBefore);
}

}  // namespace
