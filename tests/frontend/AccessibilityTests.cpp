// The accessibility check every pictured screen goes through (AccessibilityCheck.h), on windows made for
// it: it finds a control without a name, a keyboard stop a screen reader skips, and lets a named control
// and a click-only backdrop pass; a screen reader's press action taps a control; and the reading order
// check finds a control read out of the screen's order, either way round a row, and a Tab order apart
// from the reading order.

#include <memory>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "LumoraBuildPaths.h"
#include "Platform/qt/ScreenView.h"

namespace {

using frontend_testing::accessibilityProblems;
using frontend_testing::findItem;
using frontend_testing::readingOrderProblems;

constexpr const char* kWindow = R"(
import QtQuick
import QtQuick.Window
import Lumora.Renderer
Window {
    width: 200; height: 400; visible: true
    property int taps: 0
    Item { objectName: "named"; width: 50; height: 50
        Tappable { objectName: "namedTap"; Accessible.name: "Save"; onTapped: taps++ } }
    Item { objectName: "unnamed"; y: 60; width: 50; height: 50
        Tappable { objectName: "unnamedTap" } }
    Item { objectName: "skipped"; y: 120; width: 50; height: 50
        Tappable { Accessible.ignored: true } }
    Item { objectName: "backdrop"; y: 180; width: 50; height: 50
        Tappable { Accessible.ignored: true; focusable: false } }
    Item { objectName: "hidden"; y: 240; width: 50; height: 50; visible: false
        Tappable {} }
}
)";

TEST(AccessibilityCheck, FindsControlsAScreenReaderMissesAndPressesNamedOnes) {
    platform::qt::registerRendererTypes(LUMORA_QT_QML_DIR);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kWindow, QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_NE(window, nullptr);

    const QStringList problems = accessibilityProblems(window);
    ASSERT_EQ(problems.size(), 2) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].contains("unnamed") && problems[0].endsWith("no accessible name"))
        << problems[0].toStdString();
    EXPECT_TRUE(problems[1].contains("skipped") && problems[1].endsWith("a screen reader does not"))
        << problems[1].toStdString();

    // Named, the control passes.
    findItem(window->contentItem(), "unnamedTap")->setProperty("focusable", false);
    auto* unnamed = findItem(window->contentItem(), "unnamedTap");
    QObject* attached = frontend_testing::accessibleAttached(unnamed);
    ASSERT_NE(attached, nullptr);
    attached->setProperty("name", "Delete");
    EXPECT_EQ(accessibilityProblems(window).size(), 1);

    // The named control is a button, and its press action taps it.
    QAccessibleInterface* button =
        QAccessible::queryAccessibleInterface(findItem(window->contentItem(), "namedTap"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), "Save");
    ASSERT_NE(button->actionInterface(), nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(window->property("taps").toInt(), 1);
}

constexpr const char* kRows = R"(
import QtQuick
import QtQuick.Window
import Lumora.Renderer
Window {
    width: 200; height: 400; visible: true
    Item { objectName: "left"; width: 50; height: 50
        Tappable { objectName: "leftTap"; Accessible.name: "Left" } }
    Item { objectName: "right"; x: 100; width: 50; height: 50
        Tappable { Accessible.name: "Right" } }
    Item { objectName: "below"; y: 100; width: 50; height: 50
        Tappable { Accessible.name: "Below" } }
}
)";

TEST(AccessibilityCheck, ReadingOrderFollowsTheScreenAndTab) {
    platform::qt::registerRendererTypes(LUMORA_QT_QML_DIR);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kRows, QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_NE(window, nullptr);
    auto* root = window->contentItem();
    EXPECT_TRUE(readingOrderProblems(window).isEmpty())
        << readingOrderProblems(window).join('\n').toStdString();
    EXPECT_FALSE(readingOrderProblems(window, true).isEmpty());

    // The row drawn the other way round reads right to left only.
    findItem(root, "left")->setX(100);
    findItem(root, "right")->setX(0);
    const QStringList swapped = readingOrderProblems(window);
    ASSERT_EQ(swapped.size(), 1) << swapped.join('\n').toStdString();
    EXPECT_TRUE(swapped[0].startsWith("Tappable") && swapped[0].contains("in right") &&
                swapped[0].contains("read after"))
        << swapped[0].toStdString();
    EXPECT_TRUE(readingOrderProblems(window, true).isEmpty());

    // A control read last but drawn above the others.
    findItem(root, "left")->setX(0);
    findItem(root, "right")->setX(100);
    findItem(root, "below")->setY(0);
    findItem(root, "left")->setY(100);
    findItem(root, "right")->setY(100);
    const QStringList above = readingOrderProblems(window);
    ASSERT_EQ(above.size(), 1) << above.join('\n').toStdString();
    EXPECT_TRUE(above[0].contains("in below")) << above[0].toStdString();

    // Tab stops where a screen reader reads nothing.
    findItem(root, "below")->setY(200);
    ASSERT_TRUE(readingOrderProblems(window).isEmpty());
    QObject* attached = frontend_testing::accessibleAttached(findItem(root, "leftTap"));
    ASSERT_NE(attached, nullptr);
    attached->setProperty("ignored", true);
    const QStringList tab = readingOrderProblems(window);
    ASSERT_EQ(tab.size(), 1) << tab.join('\n').toStdString();
    EXPECT_TRUE(tab[0].startsWith("Tab goes")) << tab[0].toStdString();
}

}  // namespace
