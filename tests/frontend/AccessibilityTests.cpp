// The accessibility check every pictured screen goes through (AccessibilityCheck.h), on a window made for
// it: it finds a control without a name, a keyboard stop a screen reader skips, and lets a named control
// and a click-only backdrop pass; and a screen reader's press action taps a control.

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

}  // namespace
