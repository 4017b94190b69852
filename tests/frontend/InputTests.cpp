// The window as a person uses it: real pointer, wheel and key events sent to the window at the
// positions of the controls. A click on a presented layer reaches nothing beneath it, one tap reaches
// one control, the keyboard moves the focus, presses, closes and goes back, and the window follows
// its size. Any QML warning fails a test.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDirIterator>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "LumoraBuildPaths.h"
#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Board/LXBoardDeleteAlertController.h"
#include "Pictavo/Class/HelpCenter/LXSubmitTicketController.h"
#include "Pictavo/Class/Template/Base/LXImagePickerController.h"
#include "Pictavo/Class/Template/Base/LXTemplateSelectImageController.h"
#include "Pictavo/Class/Template/Detail/LXActivityViewController.h"
#include "Pictavo/Class/Template/Detail/LXStickersDetailViewController.h"
#include "Pictavo/Class/Template/Guide/LXTemplateGuideViewController.h"
#include "Pictavo/Class/Template/Hug/LXHugViewController.h"
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"
#include "Platform/qt/QtWindowHost.h"
#include "Platform/qt/ScreenView.h"
#include "ScreenWindowTest.h"
#include "tests/support/AppTestFixture.h"

namespace {

using namespace pictavo;
using frontend_testing::findVisible;
using frontend_testing::imagesReady;
using frontend_testing::transitionsDone;

const std::filesystem::path kSourceDir = LUMORA_SOURCE_DIR;

// A full-window screen that counts the taps that reach it: its view's TapHandler is the kind of
// input that still sees a press another item has taken, so it tells when a click leaks through.
class ProbeScreen : public platform::ui::Screen {
  public:
    std::string viewName() const override { return "TestHandleScreen"; }
    nlohmann::json viewState() const override { return {{"title", "probe"}}; }
    void handleGesture(const std::string& action, const nlohmann::json& args) override {
        if (action == "tap") {
            ++taps;
        } else {
            Screen::handleGesture(action, args);
        }
    }
    int taps = 0;
};

platform::Image plainPicture() {
    auto bitmap = platform::Bitmap::create(64, 64, platform::PixelFormat::rgb8);
    return platform::Image(std::move(bitmap));
}

class InputTest : public frontend_testing::ScreenWindowTest {
  protected:
    InputTest() : ScreenWindowTest(pictavo::testing::shippedResources()) {}

    void SetUp() override {
        ScreenWindowTest::SetUp();
        // The application's views and the test views (the probe) side by side.
        host = std::make_unique<platform::qt::QtWindowHost>(
            platform::qt::RendererPaths{{kSourceDir / "Pictavo/Views", LUMORA_TEST_VIEWS_DIR},
                                        {},
                                        kSourceDir / "Pictavo/Resources/Images"});
    }
    void releaseScreens() override {
        probe.reset();
        nav.reset();
    }
    bool settled() const override { return item("loading") == nullptr; }

    QQuickWindow* quick() const { return host->quickWindow(); }

    // Lets the window draw and deliver what is queued for a moment.
    static void settle(int ms = 150) { QTest::qWait(ms); }

    // Waits until the presented layer `index` has finished appearing.
    void waitForLayer(int index) {
        const auto name = QStringLiteral("presented-%1").arg(index);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* layer = item(name);
                return layer && layer->opacity() == 1.0 && layer->mapToScene({0, 0}).y() == 0 &&
                       transitionsDone(quick()->contentItem());
            },
            5000));
    }

    // A click as a person makes it: the pointer moves there, then the button goes down and up.
    void userClick(QPointF at) {
        QTest::mouseMove(quick(), at.toPoint());
        settle(30);
        QTest::mousePress(quick(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        settle(60);
        QTest::mouseRelease(quick(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        settle(30);
    }
    void userClick(const QString& name) {
        auto* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        userClick(QPointF(centre(target)));
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(quick(), k, modifiers);
        settle(50);
    }

    void type(const char* text) {
        for (const char* c = text; *c; ++c) {
            QTest::keyClick(quick(), *c);
        }
        settle(50);
    }

    void wheel(QPointF at, int deltaY) {
        QWheelEvent event(at, quick()->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(quick(), &event);
        settle(50);
    }

    // The object name of the item that has the keyboard focus, or of the control it belongs to.
    QString focusedControl() const {
        for (auto* item = quick()->activeFocusItem(); item; item = item->parentItem()) {
            if (!item->objectName().isEmpty()) {
                return item->objectName();
            }
        }
        return {};
    }

    void showProbe() {
        probe = std::make_shared<ProbeScreen>();
        show(probe);
        waitUntilShown(*probe);
    }

    // A creation screen pushed over a photo guide, as the application shows it.
    template <typename T>
    std::shared_ptr<T> showCreationScreen() {
        LXSubModel model;
        model.modelID = "tpl-1";
        model.category = LXServerTemplateActionType::AI_STICKER;
        auto guide = std::make_shared<LXTemplateGuideViewController>(model);
        nav = LXBaseNavigationController::withRoot(guide, true);
        show(nav);
        auto screen = std::make_shared<T>();
        nav->pushViewController(screen);
        waitUntilShown(*screen);
        return screen;
    }

    std::shared_ptr<ProbeScreen> probe;
    std::shared_ptr<LXBaseNavigationController> nav;
};

// Every presented layer takes the clicks on its controls and on its dimmed surroundings: the probe
// beneath never sees one.
TEST_F(InputTest, AClickOnAPresentedLayerReachesNothingBeneathIt) {
    struct Layer {
        const char* name;
        std::function<void(ProbeScreen&)> present;
        const char* control;  // clicked; empty: the middle of the window
        bool closes;          // the click closes the layer
    };
    const std::vector<Layer> layers = {
        {"media sheet",
         [](ProbeScreen& probe) { probe.present(std::make_shared<LXTemplateSelectImageController>()); },
         "sheetCancel", true},
        {"media sheet backdrop",
         [](ProbeScreen& probe) { probe.present(std::make_shared<LXTemplateSelectImageController>()); }, "",
         true},
        {"share sheet",
         [](ProbeScreen& probe) {
             probe.present(std::make_shared<LXActivityViewController>(plainPicture()));
         },
         "activityCancel", true},
        {"photo picker",
         [](ProbeScreen& probe) {
             probe.present(std::make_shared<LXImagePickerController>(LXImagePickerSourceType::photoLibrary));
         },
         "pickerCancel", true},
        {"delete dialog",
         [](ProbeScreen& probe) { probe.present(std::make_shared<LXBoardDeleteAlertController>()); },
         "cancelButton", true},
    };
    for (const auto& layer : layers) {
        SCOPED_TRACE(layer.name);
        showProbe();
        layer.present(*probe);
        waitForLayer(0);
        const QStringList problems = frontend_testing::accessibilityProblems(host->quickWindow()) +
                                     frontend_testing::readingOrderProblems(host->quickWindow());
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        if (std::string(layer.control).empty()) {
            userClick(QPointF(195, 100));
        } else {
            userClick(QString::fromLatin1(layer.control));
        }
        settle();
        if (layer.closes) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return probe->presentedScreen() == nullptr; }, 5000));
        }
        settle();
        EXPECT_EQ(probe->taps, 0);
        probe->dismiss();
        settle();
    }
}

TEST_F(InputTest, AlertsAndTheLoadingIndicatorTakeEveryClick) {
    showProbe();
    bool chosen = false;
    window->showAlert(
        {0, "Title", "Message", {{"OK", platform::ui::AlertActionStyle::Default, [&] { chosen = true; }}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("alert-1-action-0") != nullptr; }, 5000));
    userClick(QPointF(20, 20));  // the dimmed area
    settle();
    userClick("alert-1-action-0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen; }, 5000));
    settle();
    EXPECT_EQ(probe->taps, 0);

    window->showLoading({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("loading") != nullptr; }, 5000));
    userClick(QPointF(195, 422));
    userClick(QPointF(20, 800));
    settle();
    EXPECT_EQ(probe->taps, 0);
    window->hideLoading();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("loading") == nullptr; }, 5000));
    userClick(QPointF(195, 422));
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe->taps == 1; }, 5000)) << "the probe itself takes a click";
}

// Cancelling the media sheet over a sticker screen that has its photo starts nothing: the Continue
// button lies under the sheet's Cancel.
TEST_F(InputTest, CancellingTheMediaSheetDoesNotPressContinue) {
    auto screen = showCreationScreen<LXStickersViewController>();
    auto* continueButton = findVisible(screenItem(*screen), "templateContinue");
    ASSERT_NE(continueButton, nullptr);
    screen->presentSelectImageSheet();
    waitForLayer(0);
    auto* cancel = item("sheetCancel");
    ASSERT_NE(cancel, nullptr);
    // The two overlap, or the test shows nothing.
    const auto cancelCentre = cancel->mapToScene({cancel->width() / 2, cancel->height() / 2});
    ASSERT_TRUE(continueButton->contains(continueButton->mapFromScene(cancelCentre)));
    userClick("sheetCancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->presentedScreen() == nullptr; }, 5000));
    settle();
    EXPECT_TRUE(window->tips().empty()) << "Continue was pressed: " << window->tips().front().text;
    EXPECT_FALSE(window->loading().has_value());
}

// The ✕ of a filled slot reaches the ✕ alone (which keeps the photo until another replaces it): the
// slot beneath it opens no media sheet.
TEST_F(InputTest, TheDeleteButtonOfAFilledSlotDoesNotOpenTheSlot) {
    auto screen = showCreationScreen<LXHugViewController>();
    screen->takePhoto(plainPicture());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->pendingPhotos() == 0 && !window->loading(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("slotDelete") != nullptr; }, 5000));
    userClick("slotDelete");
    settle(300);
    EXPECT_EQ(screen->presentedScreen(), nullptr);
    EXPECT_EQ(item("presented-0"), nullptr);
    EXPECT_NE(item("slotDelete"), nullptr);
}

// The Save As dialog opens (its modules are installed) in the Pictures folder with a name ready, and
// closes again with Escape.
TEST_F(InputTest, SaveAsShowsTheFileDialog) {
    const QTemporaryDir pictures;
    platform.photoLibrary->picturesFolder = pictures.path().toStdString();
    showProbe();
    auto sheet = std::make_shared<LXActivityViewController>(plainPicture());
    probe->present(sheet);
    waitForLayer(0);
    userClick("activity-saveAs");
    QObject* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = item("presented-0")->findChild<QObject*>("saveDialog");
            return dialog && dialog->property("visible").toBool();
        },
        5000));
    EXPECT_TRUE(window->tips().empty());
    EXPECT_EQ(dialog->property("currentFolder").toUrl().toLocalFile(), pictures.path());
    const QString chosen = dialog->property("selectedFile").toUrl().toLocalFile();
    EXPECT_TRUE(chosen.startsWith(pictures.path() + "/Lumora_") && chosen.endsWith(".jpg"))
        << chosen.toStdString();
    key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000));
    EXPECT_EQ(probe->taps, 0);
}

// Tab walks the controls in reading order with a visible ring; Enter presses the focused one.
TEST_F(InputTest, TabMovesAVisibleFocusAndEnterPressesTheFocusedControl) {
    auto screen = showCreationScreen<LXStickersViewController>();
    QStringList order;
    for (int i = 0; i < 12 && !order.contains("templateContinue"); ++i) {
        key(Qt::Key_Tab);
        order << focusedControl();
        auto* focused = quick()->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        auto* ring = findVisible(focused, "focusRing");
        EXPECT_NE(ring, nullptr) << order.last().toStdString();
    }
    ASSERT_TRUE(order.contains("templateContinue")) << order.join(", ").toStdString();
    // The back button comes before the slot, the slot before Continue.
    EXPECT_LT(order.indexOf("templateBackButton"), order.indexOf("addView"))
        << order.join(", ").toStdString();
    key(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->tips().empty(); }, 2000));
    EXPECT_EQ(window->tips().front().text, "Please add a photo you want to decorate.");
    // Shift+Tab goes back to the control before.
    key(Qt::Key_Backtab);
    EXPECT_EQ(focusedControl(), order[order.size() - 2]);
}

// Escape closes what is presented; Escape, Alt+Left, Backspace and the mouse's back button go back
// where the edge swipe would.
TEST_F(InputTest, TheKeysAndTheBackButtonCloseAndGoBack) {
    auto screen = showCreationScreen<LXStickersViewController>();
    screen->presentSelectImageSheet();
    waitForLayer(0);
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->presentedScreen() == nullptr; }, 5000));
    EXPECT_EQ(nav->screens().size(), 2u) << "Escape closed the sheet only";

    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Escape", [&] { key(Qt::Key_Escape); }},
        {"Alt+Left", [&] { key(Qt::Key_Left, Qt::AltModifier); }},
        {"Backspace", [&] { key(Qt::Key_Backspace); }},
        {"back button",
         [&] { QTest::mouseClick(quick(), Qt::BackButton, Qt::NoModifier, QPoint(195, 400)); }},
    };
    for (const auto& [name, press] : ways) {
        SCOPED_TRACE(name);
        auto next = std::make_shared<LXStickersViewController>();
        nav->pushViewController(next);
        waitUntilShown(*next);
        ASSERT_EQ(nav->screens().size(), 3u);
        press();
        EXPECT_TRUE(QTest::qWaitFor([&] { return nav->screens().size() == 2; }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return transitionsDone(quick()->contentItem()); }, 5000));
    }
    // The first screen of a stack has nowhere to go back to.
    key(Qt::Key_Escape);
    key(Qt::Key_Escape);
    EXPECT_EQ(nav->screens().size(), 1u);
    key(Qt::Key_Escape);
    EXPECT_EQ(nav->screens().size(), 1u);
}

// In the ticket form Backspace edits the field, Enter moves to the next one, and Enter in the last
// field sends the form (which then goes back to the screen it came from).
TEST_F(InputTest, TheTicketFormTakesBackspaceAndSendsOnEnter) {
    auto more = std::make_shared<ProbeScreen>();
    nav = LXBaseNavigationController::withRoot(more, true);
    show(nav);
    auto form = std::make_shared<LXSubmitTicketController>();
    nav->pushViewController(form);
    waitUntilShown(*form);
    auto* name = item("ticketField-name");
    ASSERT_NE(name, nullptr);
    click(name);
    type("Annx");
    key(Qt::Key_Backspace);
    EXPECT_EQ(form->name, "Ann");
    EXPECT_EQ(nav->screens().size(), 2u) << "Backspace in a field must not go back";
    key(Qt::Key_Return);
    type("ann@example.com");
    key(Qt::Key_Return);
    type("Hello");
    EXPECT_EQ(form->email, "ann@example.com");
    EXPECT_EQ(form->message, "Hello");
    key(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav->screens().size() == 1; }, 5000)) << "the form was not sent";
}

// The arrow keys and the vertical wheel turn the result's pages.
TEST_F(InputTest, ArrowKeysAndTheWheelTurnResultPages) {
    showProbe();
    auto result = std::make_shared<LXStickersDetailViewController>();
    nav = LXBaseNavigationController::withRoot(result, true);
    probe->present(nav);
    // Three pages showing their placeholders (the addresses do not load).
    result->handleDetail({{"processDestMap",
                           {{"a", {{"destUrl", "not an address"}}},
                            {"b", {{"destUrl", "not an address"}}},
                            {"c", {{"destUrl", "not an address"}}}}}});
    waitForLayer(0);
    auto* pager = item("scrollView");
    ASSERT_NE(pager, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager->property("count").toInt() == 3; }, 5000));
    key(Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->currentIndex == 1; }, 2000));
    wheel(centre(pager), -120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->currentIndex == 2; }, 2000));
    wheel(centre(pager), -120);  // the last page stays
    EXPECT_EQ(result->currentIndex, 2);
    key(Qt::Key_Left);
    wheel(centre(pager), 120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->currentIndex == 0; }, 2000));
    EXPECT_EQ(pager->property("currentIndex").toInt(), 0);
}

// The window can be resized: the layout is scaled to the width and laid out for the height, and a
// window shorter than the smallest phone scrolls to what lies below.
TEST_F(InputTest, TheLayoutFollowsTheWindowSize) {
    auto screen = showCreationScreen<LXStickersViewController>();
    const std::vector<QSize> sizes = {{390, 700}, {780, 1400}, {300, 520}};
    for (const auto size : sizes) {
        SCOPED_TRACE(size.width());
        quick()->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return quick()->size() == size; }, 5000));
        const double unit = size.width() / 390.0;
        const double layoutHeight = std::max(568.0, size.height() / unit);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->size().height == layoutHeight; }, 5000));
        auto* button = findVisible(screenItem(*screen), "templateContinue");
        ASSERT_NE(button, nullptr);
        // Continue sits at the bottom of the layout, whole.
        const auto bottom = button->mapToItem(item("content"), {0, button->height()}).y();
        EXPECT_LE(bottom, layoutHeight);
        EXPECT_GT(bottom, layoutHeight - 120);
        if (layoutHeight * unit > size.height() + 1) {
            // Scrolled to the end, Continue is inside the window and answers a click.
            auto* viewport = item("viewport");
            ASSERT_NE(viewport, nullptr);
            wheel(QPointF(size.width() / 2.0, size.height() / 2.0), -2400);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !viewport->property("moving").toBool(); }, 5000));
            const auto scene = button->mapToScene({button->width() / 2, button->height() / 2});
            ASSERT_LT(scene.y(), size.height());
            QTest::mouseClick(quick(), Qt::LeftButton, Qt::NoModifier, scene.toPoint());
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window->tips().empty(); }, 2000));
        }
    }
}

// Where the window opens: within the screen's free area, never larger than the phone.
TEST(WindowPlacement, TheWindowFitsTheScreensFreeArea) {
    const QSizeF phone(390, 844);
    for (const QRect available :
         {QRect(0, 0, 1920, 1050), QRect(0, 0, 1366, 740), QRect(0, 0, 683, 360), QRect(100, 30, 300, 500)}) {
        const auto placed = platform::qt::fittedWindowGeometry(phone, available);
        EXPECT_TRUE(available.contains(placed)) << available.width() << "x" << available.height();
        EXPECT_LE(placed.width(), 390);
        EXPECT_LE(placed.height(), 844);
        EXPECT_GT(placed.height(), 0);
    }
    EXPECT_EQ(platform::qt::fittedWindowGeometry(phone, QRect(0, 0, 1920, 1050)).size(), QSize(390, 844));
}

// Every view and renderer file loads with the QML modules installed on this machine (a missing
// module is a missing package in the bootstrap).
TEST(InstalledModules, EveryViewLoads) {
    QQmlEngine engine;
    platform::qt::registerRendererTypes(LUMORA_QT_QML_DIR);
    QStringList failures;
    int files = 0;
    for (const QString& dir : {QString::fromStdString((kSourceDir / "Pictavo/Views").string()),
                               QString::fromUtf8(LUMORA_QT_QML_DIR)}) {
        QDirIterator it(dir, {QStringLiteral("*.qml")});
        while (it.hasNext()) {
            QQmlComponent component(&engine, QUrl::fromLocalFile(it.next()));
            ++files;
            if (component.isError()) {
                failures << component.errorString();
            }
        }
    }
    // The file dialog's own implementation, which the views reach only when it opens.
    QQmlComponent dialog(&engine);
    dialog.setData(
        "import QtQuick\nimport QtQuick.Dialogs.quickimpl\nimport Qt.labs.folderlistmodel\nItem {}", QUrl());
    if (dialog.isError()) {
        failures << dialog.errorString();
    }
    EXPECT_GT(files, 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

}  // namespace
