#include <gtest/gtest.h>

#include "Pictavo/Class/Template/Baby/LXBabyViewController.h"
#include "Pictavo/Class/Template/Base/LXImagePickerController.h"
#include "Pictavo/Class/Template/Base/LXTemplateSelectImageController.h"
#include "Pictavo/Class/Template/Hug/LXHugViewController.h"
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"
#include "TemplateTestSupport.h"

namespace pictavo::testing {
namespace {

namespace fs = std::filesystem;
using platform::PermissionKind;
using platform::PermissionStatus;

class PhotoIntakeTest : public TemplateTest {
  protected:
    PhotoIntakeTest() {
        platform.permissions->setStatus(PermissionKind::PhotoLibrary, PermissionStatus::Authorized);
    }

    // Picks the picture called `name` from the photo library, through the slot's sheet.
    std::shared_ptr<LXImagePickerController> pickFromLibrary(LXTemplateBaseViewController& screen,
                                                             const std::string& slotGesture,
                                                             const std::string& name) {
        screen.handleGesture(slotGesture, {});
        auto sheet = std::dynamic_pointer_cast<LXTemplateSelectImageController>(screen.presentedScreen());
        EXPECT_NE(sheet, nullptr);
        if (!sheet) {
            return nullptr;
        }
        sheet->handleGesture("select", {{"row", 1}});
        settle();
        auto picker = std::dynamic_pointer_cast<LXImagePickerController>(screen.presentedScreen());
        EXPECT_NE(picker, nullptr);
        if (!picker) {
            return nullptr;
        }
        for (std::size_t i = 0; i < picker->items().size(); ++i) {
            if (picker->items()[i].filename() == name) {
                picker->handleGesture("pick", {{"index", i}});
                break;
            }
        }
        return picker;
    }

    // Picks `path` in the file browser, through the slot's sheet.
    void pickFile(LXTemplateBaseViewController& screen, const std::string& slotGesture,
                  const fs::path& path) {
        screen.handleGesture(slotGesture, {});
        auto sheet = std::dynamic_pointer_cast<LXTemplateSelectImageController>(screen.presentedScreen());
        ASSERT_NE(sheet, nullptr);
        sheet->handleGesture("select", {{"row", 2}});
        auto browser = std::dynamic_pointer_cast<LXDocumentPickerController>(screen.presentedScreen());
        ASSERT_NE(browser, nullptr);
        browser->handleGesture("pickPath", {{"path", path.string()}});
        EXPECT_EQ(screen.presentedScreen(), nullptr);
    }

    // The slot's JPEG: at most 1,048,576 bytes, longer side `longer`, kept in the caches and shown.
    void expectSlotPhoto(const std::optional<std::string>& bytes, const nlohmann::json& slotState, int width,
                         int height) {
        ASSERT_TRUE(bytes.has_value());
        EXPECT_LE(bytes->size(), 1'048'576u);
        auto decoded = platform::Image::decode(*bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->sourceFormat(), platform::ImageFormat::jpeg);
        ASSERT_NE(decoded->bitmap(), nullptr);
        EXPECT_EQ(decoded->pixelWidth(), width);
        EXPECT_EQ(decoded->pixelHeight(), height);

        EXPECT_FALSE(slotState["imageHidden"].get<bool>());
        const fs::path file = slotState["imagePath"].get<std::string>();
        EXPECT_EQ(file.parent_path().parent_path(), platform.services.directories.caches);
        EXPECT_EQ(platform::readFile(file), bytes);
    }
};

TEST_F(PhotoIntakeTest, AGoodJpegOrPngEndsInTheSlotAsACompressedJpeg) {
    // A large JPEG is reduced to 1024 on its longer side; a small PNG is enlarged to it.
    addPicture("large.jpg", jpegPicture(3000, 2000, 1.0));
    addPicture("small.png", pngPicture(600, 400));
    auto screen = pushed(std::make_shared<LXStickersViewController>());

    auto picker = pickFromLibrary(*screen, "addPhoto", "large.jpg");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(screen->presentedScreen(), nullptr);  // the picker closed
    settle();
    EXPECT_FALSE(window->loading().has_value());
    EXPECT_EQ(screen->pendingPhotos(), 0);
    ASSERT_TRUE(screen->image.has_value());
    expectSlotPhoto(screen->imageData, screen->viewState()["addView"], 1024, 682);
    const fs::path first = screen->addView.imagePath();

    pickFromLibrary(*screen, "addPhoto", "small.png");
    settle();
    expectSlotPhoto(screen->imageData, screen->viewState()["addView"], 1024, 682);
    // The earlier picture's file is gone, and the screen's files go with the screen.
    EXPECT_FALSE(fs::exists(first));
    const fs::path second = screen->addView.imagePath();
    EXPECT_TRUE(fs::exists(second));
    nav->popToRoot();
    screen.reset();
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(PhotoIntakeTest, AFileFromTheFileBrowserEndsInTheSlot) {
    const auto path = platform.root / "Elsewhere" / "portrait.jpeg";
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(platform::writeFileAtomically(path, jpegPicture(1500, 2000)));
    auto screen = pushed(std::make_shared<LXStickersViewController>());
    pickFile(*screen, "addPhoto", path);
    settle();
    expectSlotPhoto(screen->imageData, screen->viewState()["addView"], 768, 1024);
    EXPECT_TRUE(window->tips().empty());
}

TEST_F(PhotoIntakeTest, PickedBytesThatDoNotDecodeAreIgnored) {
    auto good = jpegPicture(400, 300);
    // Markers and size intact, image data cut short: it decodes only as far as its header.
    std::string truncated = good.substr(0, good.size() / 3);
    addPicture("garbage.jpg", "this is not a picture");
    addPicture("truncated.jpg", truncated);
    auto screen = pushed(std::make_shared<LXStickersViewController>());

    // The library picker stays open on a file that does not decode.
    auto picker = pickFromLibrary(*screen, "addPhoto", "garbage.jpg");
    settle();
    EXPECT_EQ(screen->presentedScreen(), picker);
    EXPECT_FALSE(window->loading().has_value());
    picker->dismiss();

    // The file browser closes and nothing more happens.
    pickFile(*screen, "addPhoto", pictures / "garbage.jpg");
    settle();

    // Pixels that cannot be decoded end the intake without a photo.
    pickFromLibrary(*screen, "addPhoto", "truncated.jpg");
    settle();

    EXPECT_FALSE(screen->image.has_value());
    EXPECT_FALSE(screen->imageData.has_value());
    EXPECT_TRUE(screen->viewState()["addView"]["imageHidden"].get<bool>());
    EXPECT_FALSE(window->loading().has_value());
    EXPECT_TRUE(window->tips().empty());
    EXPECT_TRUE(events("file_import_failure").empty());
}

TEST_F(PhotoIntakeTest, FileBrowserRefusalAndReadErrors) {
    addPicture("locked.jpg", jpegPicture(32, 32));
    auto screen = pushed(std::make_shared<LXStickersViewController>());
    std::vector<fs::path> asked;
    screen->startAccessingFile = [&asked](const fs::path& path) {
        asked.push_back(path);
        return path.filename() != "locked.jpg";
    };

    // Access refused: recorded, nothing shown.
    pickFile(*screen, "addPhoto", pictures / "locked.jpg");
    settle();
    const auto failures = events("file_import_failure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["type"], "url_no_Authozied");
    EXPECT_TRUE(window->tips().empty());

    // A read error shows the error's description.
    pickFile(*screen, "addPhoto", pictures / "gone.jpg");
    settle();
    EXPECT_EQ(tipTexts(), std::vector<std::string>{"No such file or directory"});
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(screen->imageData.has_value());
    EXPECT_EQ(events("file_import_failure").size(), 1u);

    // Nothing picked: nothing happens.
    screen->documentPickerDidPick({});
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(PhotoIntakeTest, EachPhotoGoesToTheSlotCurrentWhenItArrives) {
    addPicture("one.jpg", jpegPicture(800, 600));
    addPicture("two.png", pngPicture(300, 200));
    auto hug = pushed(std::make_shared<LXHugViewController>());

    pickFromLibrary(*hug, "addSecond", "one.jpg");
    settle();
    EXPECT_FALSE(hug->currentImageIsFirst);
    EXPECT_FALSE(hug->firstImageData.has_value());
    expectSlotPhoto(hug->secondImageData, hug->viewState()["secondAddView"], 1024, 768);
    EXPECT_TRUE(hug->viewState()["firstAddView"]["imageHidden"].get<bool>());

    // A photo still compressing when the user switches slots lands in the new slot.
    pickFromLibrary(*hug, "addSecond", "two.png");
    hug->currentImageIsFirst = true;
    settle();
    expectSlotPhoto(hug->firstImageData, hug->viewState()["firstAddView"], 1024, 682);
    expectSlotPhoto(hug->secondImageData, hug->viewState()["secondAddView"], 1024, 768);

    auto baby = pushed(std::make_shared<LXBabyViewController>());
    pickFromLibrary(*baby, "addMother", "two.png");
    settle();
    EXPECT_FALSE(baby->fatherImageData.has_value());
    expectSlotPhoto(baby->motherImageData, baby->viewState()["motherAddView"], 1024, 682);
    pickFromLibrary(*baby, "addFather", "one.jpg");
    settle();
    expectSlotPhoto(baby->fatherImageData, baby->viewState()["fatherAddView"], 1024, 768);
    const auto taps = events("home_addPhoto_click");
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0]["type"], "mother");
    EXPECT_EQ(taps[1]["type"], "father");
}

}  // namespace
}  // namespace pictavo::testing
