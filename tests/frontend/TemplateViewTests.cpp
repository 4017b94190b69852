// The creation flow's views drawn offscreen from their screens' models: the photo guide, the three
// creation screens with photos in their slots, and the media-source sheet. Any QML warning fails a
// test. With LUMORA_SCREENSHOT_DIR set, each window picture is saved there.

#include <functional>
#include <memory>
#include <string>

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "LumoraBuildPaths.h"
#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Template/Baby/LXBabyViewController.h"
#include "Pictavo/Class/Template/Base/LXImagePickerController.h"
#include "Pictavo/Class/Template/Base/LXTemplateSelectImageController.h"
#include "Pictavo/Class/Template/Detail/LXActivityViewController.h"
#include "Pictavo/Class/Template/Detail/LXBabyBatchDetailController.h"
#include "Pictavo/Class/Template/Detail/LXBabyDetailViewController.h"
#include "Pictavo/Class/Template/Detail/LXStickersDetailViewController.h"
#include "Pictavo/Class/Template/Guide/LXTemplateGuideViewController.h"
#include "Pictavo/Class/Template/Hug/LXHugViewController.h"
#include "Pictavo/Class/Template/Process/LXTemplateProcessViewController.h"
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtWindowHost.h"
#include "ScreenWindowTest.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using frontend_testing::findVisible;
using frontend_testing::transitionsDone;

using namespace pictavo;

// Root of the source tree, from the build paths; the portrait drawings are read from its image
// resources.
const std::filesystem::path kSourceDir = LUMORA_SOURCE_DIR;

using frontend_testing::imagesReady;

// A JPEG photo: one of the bundle's portrait drawings rendered large.
platform::Image portraitPhoto(const char* name) {
    // Loads the named SVG drawing and stretches it to 720x960 without keeping its aspect. It then
    // writes the image as a quality-92 JPEG into memory and decodes that through platform::Image,
    // so the screens receive a decoded JPEG rather than the drawing itself.
    QImage image;
    image.load(QString::fromStdString((kSourceDir / "Pictavo/Resources/Images" / name).string()) + ".svg");
    image = image.scaled(720, 960, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 92);
    auto decoded = platform::Image::decode(bytes.toStdString());
    // When decoding fails, for example because nothing was written, an 8x8 rgb8 bitmap is returned
    // instead, so callers always get an image.
    return decoded ? *decoded : platform::Image(platform::Bitmap::create(8, 8, platform::PixelFormat::rgb8));
}

class TemplateViewTest : public frontend_testing::ScreenWindowTest {
  protected:
    // Runs over the shipped resources, not over a bundle of its own.
    TemplateViewTest() : ScreenWindowTest(pictavo::testing::shippedResources()) {}

    void SetUp() override {
        ScreenWindowTest::SetUp();
        // Each test starts at the guide for an AI_STICKER template, the root of a navigation
        // stack; the tests push their screens over it.
        LXSubModel model;
        model.modelID = "tpl-1";
        model.category = LXServerTemplateActionType::AI_STICKER;
        guide = std::make_shared<LXTemplateGuideViewController>(model);
        nav = LXBaseNavigationController::withRoot(guide, true);
        show(nav);
    }
    // The stack goes before the guide it holds.
    void releaseScreens() override {
        nav.reset();
        guide.reset();
    }
    // The window's loading indicator is gone too.
    bool settled() const override { return item("loading") == nullptr; }

    // Compresses a photo into the slot being filled and waits until it shows.
    void givePhoto(LXTemplateBaseViewController& screen, const char* drawing) {
        // Both must hold before the wait ends: no photo is still being compressed and the window
        // is no longer loading.
        screen.takePhoto(portraitPhoto(drawing));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return screen.pendingPhotos() == 0 && !window->loading(); }, 20000));
    }

    std::shared_ptr<LXTemplateGuideViewController> guide;
    std::shared_ptr<LXBaseNavigationController> nav;
};

TEST_F(TemplateViewTest, TheGuideShowsItsExamplesAndContinueOpensTheCreationScreen) {
    waitUntilShown(*guide);
    int pictures = 0;
    EXPECT_TRUE(imagesReady(screenItem(*guide), &pictures));
    EXPECT_EQ(pictures, 1 + 2 + 6);  // back, the two section icons, six examples
    auto* title = item("templateNavTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), "Before Continuing");
    savePicture("guide.png");

    auto* button = item("templateContinue");
    ASSERT_NE(button, nullptr);
    // Clicks the button's centre, mapped into window coordinates.
    const auto centre = button->mapToScene({button->width() / 2, button->height() / 2});
    QTest::mouseClick(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    // Continue pushes one screen; for this AI_STICKER model it is the stickers view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->screens().size() == 2; }, 5000));
    EXPECT_EQ(nav->topScreen()->viewName(), "LXStickersView");
}

TEST_F(TemplateViewTest, StickersWithAPhotoAndAChosenSex) {
    auto screen = std::make_shared<LXStickersViewController>();
    nav->pushViewController(screen);
    givePhoto(*screen, "ic_template_guide_image_1");
    screen->selectSex(LXSexType::female);
    waitUntilShown(*screen);
    auto* photo = findVisible(screenItem(*screen), "slotPhoto");
    ASSERT_NE(photo, nullptr);
    // Status 1 is the value each photo-slot check in this file requires.
    EXPECT_EQ(photo->property("status").toInt(), 1);
    savePicture("stickers.png");
}

// The first photo goes in with currentImageIsFather as the screen left it, and the second after
// setting it to false; the test expects both parent slots filled.
TEST_F(TemplateViewTest, BabyWithBothParents) {
    LXSubModel model;
    model.category = LXServerTemplateActionType::AI_BABY;
    auto screen = std::make_shared<LXBabyViewController>();
    screen->model = model;
    nav->pushViewController(screen);
    givePhoto(*screen, "ic_template_guide_image_2");
    screen->currentImageIsFather = false;
    givePhoto(*screen, "ic_template_guide_image_1");
    screen->selectGender(LXGenderType::Girl);
    screen->ethnicityView.selectItem(1);
    waitUntilShown(*screen);
    int photos = 0;
    for (const char* slot : {"fatherAddView", "motherAddView"}) {
        auto* shown = findVisible(findVisible(screenItem(*screen), slot), "slotPhoto");
        ASSERT_NE(shown, nullptr) << slot;
        // Adding the bool counts the slots whose photo has status 1.
        photos += shown->property("status").toInt() == 1;
    }
    EXPECT_EQ(photos, 2);
    // With ethnicity item 1 selected, the test expects ethnicityCell-5 among the visible items.
    EXPECT_NE(findVisible(screenItem(*screen), "ethnicityCell-5"), nullptr);
    savePicture("baby.png");
}

TEST_F(TemplateViewTest, HugWithTwoPeople) {
    auto screen = std::make_shared<LXHugViewController>();
    nav->pushViewController(screen);
    givePhoto(*screen, "ic_template_guide_image_3");
    // Between the two photos currentImageIsFirst is switched, and the loop below expects both
    // slots to hold a photo.
    screen->currentImageIsFirst = false;
    givePhoto(*screen, "ic_template_guide_image_2");
    waitUntilShown(*screen);
    for (const char* slot : {"firstAddView", "secondAddView"}) {
        auto* shown = findVisible(findVisible(screenItem(*screen), slot), "slotPhoto");
        ASSERT_NE(shown, nullptr) << slot;
        EXPECT_EQ(shown->property("status").toInt(), 1) << slot;
    }
    savePicture("hug.png");
}

TEST_F(TemplateViewTest, TheMediaSheetOverACreationScreen) {
    auto screen = std::make_shared<LXStickersViewController>();
    nav->pushViewController(screen);
    givePhoto(*screen, "ic_template_guide_image_3");
    waitUntilShown(*screen);
    screen->presentSelectImageSheet();
    auto sheet = std::dynamic_pointer_cast<LXTemplateSelectImageController>(screen->presentedScreen());
    ASSERT_NE(sheet, nullptr);
    // The sheet counts as shown when its layer sits at the window top, fully opaque, with its
    // pictures loaded.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* layer = item("presented-0");
            return layer && layer->mapToScene({0, 0}).y() == 0 && layer->opacity() == 1.0 &&
                   imagesReady(layer);
        },
        5000));
    // The sheet leaves the screen below it visible.
    EXPECT_EQ(item("presented-0")->property("color").value<QColor>().alpha(), 0);
    for (int row = 0; row < 3; ++row) {
        EXPECT_NE(item(QStringLiteral("sheetRow-%1").arg(row)), nullptr) << row;
    }
    auto* sheetView = item("sheetView");
    ASSERT_NE(sheetView, nullptr);
    // The sheet is 324 high and ends at the window's bottom: 844 - 324 puts its top at y = 520.
    EXPECT_DOUBLE_EQ(sheetView->height(), 324);
    EXPECT_DOUBLE_EQ(sheetView->mapToScene({0, 0}).y(), 844 - 324);
    savePicture("media-sheet.png");

    // A tap on "Cancle" closes the sheet without a choice.
    auto* cancel = item("sheetCancel");
    ASSERT_NE(cancel, nullptr);
    const auto centre = cancel->mapToScene({cancel->width() / 2, cancel->height() / 2});
    QTest::mouseClick(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    // The cancel click ends with no screen presented.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->presentedScreen() == nullptr; }, 5000));
}

// The file browser over a creation screen: its folders and pictures are controls a screen reader
// names, in the order they are shown.
TEST_F(TemplateViewTest, TheFileBrowser) {
    // One folder and one 40x30 JPEG, so the browser lists exactly two entries.
    const QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir("Holidays"));
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(folder.filePath("beach.jpg")));
    auto screen = std::make_shared<LXStickersViewController>();
    nav->pushViewController(screen);
    waitUntilShown(*screen);
    auto browser = std::make_shared<LXDocumentPickerController>(folder.path().toStdString());
    screen->present(browser);
    // Checked at once, before any waiting for the layer.
    ASSERT_EQ(browser->entries().size(), 2u);
    // Waits for the layer to sit at the top, fully opaque, and for every transition in the window
    // to end.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* layer = item("presented-0");
            return layer && layer->mapToScene({0, 0}).y() == 0 && layer->opacity() == 1.0 &&
                   transitionsDone(host->quickWindow()->contentItem());
        },
        5000));
    EXPECT_NE(item("browserCancel"), nullptr);
    savePicture("file-browser.png");
}

// The JPEG bytes of a portrait drawing, served as a result picture.
std::string portraitJpeg(const char* drawing) {
    // Goes through portraitPhoto, then encodes the image again as JPEG at quality 0.9.
    const auto image = portraitPhoto(drawing);
    return *platform::encodeJpeg(image, 0.9);
}

TEST_F(TemplateViewTest, TheProgressScreenShowsThePhotoUnderTheScanningLine) {
    auto screen = std::make_shared<LXTemplateProcessViewController>();
    // The progress screen gets a task id and two photos before it is pushed.
    screen->ID = "task-1";
    screen->imageArray = {portraitPhoto("ic_template_guide_image_1"),
                          portraitPhoto("ic_template_guide_image_2")};
    nav->pushViewController(screen);
    waitUntilShown(*screen);
    // Each of these four named items must be visible.
    for (const char* name : {"photo", "anmitionView", "title", "descLabel"}) {
        EXPECT_NE(findVisible(screenItem(*screen), name), nullptr) << name;
    }
    EXPECT_EQ(findVisible(screenItem(*screen), "photo")->property("status").toInt(), 1);
    EXPECT_EQ(findVisible(screenItem(*screen), "title")->property("text").toString(), "Generating AI...");
    savePicture("progress.png");
}

TEST_F(TemplateViewTest, TheResultScreensAndTheShareSheet) {
    // A loopback HTTP server serves the result pictures, so the detail screens download real JPEG
    // bytes.
    lumora_testing::LoopbackHttpServer server;
    const std::string pictures[] = {
        portraitJpeg("ic_template_guide_image_1"), portraitJpeg("ic_template_guide_image_2"),
        portraitJpeg("ic_template_guide_image_3"), portraitJpeg("ic_template_guide_image_4"),
        portraitJpeg("ic_template_guide_image_5")};
    // The pattern takes one digit, and modulo 5 maps it onto the five pictures: /img/7 serves
    // pictures[2].
    server.routes().Get(R"(/img/(\d))", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(pictures[std::stoi(req.matches[1]) % 5], "image/jpeg");
    });
    server.start();
    // The loopback server's address for picture i.
    auto url = [&](int i) { return server.url("/img/" + std::to_string(i)); };

    auto stickers = std::make_shared<LXStickersDetailViewController>();
    stickers->isShowRecreate = true;
    nav->pushViewController(stickers);
    // Two entries in processDestMap give two result pictures, so loading is done when
    // loadFinshedImageNum reaches 2.
    stickers->handleDetail(
        {{"processDestMap", {{"a", {{"destUrl", url(0)}}}, {"b", {{"destUrl", url(1)}}}}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stickers->loadFinshedImageNum == 2; }, 10000));
    waitUntilShown(*stickers);
    EXPECT_NE(findVisible(screenItem(*stickers), "pageControl"), nullptr);
    EXPECT_NE(findVisible(screenItem(*stickers), "recreateBtn"), nullptr);
    savePicture("result-stickers.png");

    // The share sheet counts as shown when its layer is opaque, its pictures are loaded and the
    // activity-copy item exists.
    stickers->shareResult();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* layer = item("presented-0");
            return layer && layer->opacity() == 1.0 && imagesReady(layer) && item("activity-copy");
        },
        5000));
    savePicture("share-sheet.png");
    // The cancel gesture is dispatched to the presented sheet's screen id, after which its layer
    // must be gone.
    window->dispatchGesture(stickers->presentedScreen()->screenId(), "cancel", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("presented-0") == nullptr; }, 5000));

    auto baby = std::make_shared<LXBabyDetailViewController>();
    nav->pushViewController(baby);
    // One original picture; the wait ends when originalImage holds a value.
    baby->handleDetail({{"processDestMap", {{"original", {{"destUrl", url(2)}}}}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return baby->originalImage().has_value(); }, 10000));
    waitUntilShown(*baby);
    // isShowRecreate is not set on this screen, unlike the stickers one, and the test expects no
    // recreate button.
    EXPECT_EQ(findVisible(screenItem(*baby), "recreateBtn"), nullptr);
    savePicture("result-baby.png");

    auto batch = std::make_shared<LXBabyBatchDetailController>();
    nav->pushViewController(batch);
    auto list = nlohmann::json::array();
    // Five generations, each pointing at a different picture, url(0) to url(4).
    for (int i = 0; i < 5; ++i) {
        list.push_back({{"processDestMap", {{"original", {{"destUrl", url(i)}}}}}});
    }
    batch->handleDetail({{"babyGenerationList", list}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch->loadFinshedImageNum == 5; }, 10000));
    waitUntilShown(*batch);
    // The test expects the circle item and cell-3 among the visible items.
    EXPECT_NE(findVisible(screenItem(*batch), "circle"), nullptr);
    EXPECT_NE(findVisible(screenItem(*batch), "cell-3"), nullptr);
    savePicture("result-batch.png");
}

}  // namespace
