#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <fstream>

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
                // The picture is read off the main queue, then handed over on it.
                platform.services.backgroundQueue->drain();
                platform.mainQueue->runUntilIdle();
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

    void clearTips() {
        while (!window->tips().empty()) {
            window->hideTip(window->tips().front().id);
        }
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

// Items that are not plain files, or are too large, are refused with a toast before anything is
// read: a FIFO without a writer and /dev/zero would otherwise block the window or fill memory.
TEST_F(PhotoIntakeTest, FilesThatAreNotPlainOrTooLargeAreRefusedWithoutReading) {
    const auto fifo = platform.root / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = platform.root / "huge.jpg";
    { std::ofstream(huge) << "x"; }
    fs::resize_file(huge, 200ull << 20);  // sparse: takes no disk space
    auto screen = pushed(std::make_shared<LXStickersViewController>());

    const std::vector<std::pair<fs::path, std::string>> cases{
        {fifo, "This item is not a photo file."},
        {"/dev/zero", "This item is not a photo file."},
        {huge, "This photo is too large to use."},
    };
    for (const auto& [path, toast] : cases) {
        clearTips();
        pickFile(*screen, "addPhoto", path);
        settle();
        EXPECT_EQ(tipTexts(), std::vector<std::string>{toast}) << path;
        EXPECT_FALSE(screen->imageData.has_value()) << path;
        EXPECT_FALSE(window->loading().has_value()) << path;
    }

    // The photo library refuses a picture over the limit the same way, and stays open.
    fs::rename(huge, pictures / "huge.jpg");
    clearTips();
    auto picker = pickFromLibrary(*screen, "addPhoto", "huge.jpg");
    settle();
    EXPECT_EQ(screen->presentedScreen(), picker);
    EXPECT_EQ(tipTexts(), std::vector<std::string>{"This photo is too large to use."});
}

// The pickers list only the formats that decode, and show each file through an escaped file
// address (names with '#', '?', '%' or spaces are shown too).
TEST_F(PhotoIntakeTest, PickersOfferOnlyDecodableFormatsThroughEscapedAddresses) {
    for (const auto* name : {"a.jpg", "b.PNG", "c.webp", "d.heic", "e.gif", "f.svg", "g.bmp", "h.tiff"}) {
        addPicture(name, "bytes");
    }
    addPicture("x #1?50%.jpg", jpegPicture(8, 8));
    auto browser = std::make_shared<LXDocumentPickerController>(pictures);
    std::vector<std::string> offered;
    for (const auto& entry : browser->entries()) {
        offered.push_back(entry.path.filename().string());
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"a.jpg", "b.PNG", "c.webp", "d.heic", "x #1?50%.jpg"}));

    auto screen = pushed(std::make_shared<LXStickersViewController>());
    auto picker = std::make_shared<LXImagePickerController>(LXImagePickerSourceType::photoLibrary);
    screen->present(picker);
    settle();
    const auto items = picker->viewState()["items"];
    ASSERT_EQ(items.size(), 5u);
    std::vector<std::string> urls;
    for (const auto& item : items) {
        urls.push_back(item["url"].is_string() ? item["url"].get<std::string>() : std::string());
    }
    EXPECT_NE(std::find(urls.begin(), urls.end(), "file://" + pictures.string() + "/x%20%231%3F50%25.jpg"),
              urls.end());
}

// Slot photos are private to the user (0600 in a 0700 folder).
TEST_F(PhotoIntakeTest, SlotPhotosArePrivate) {
    addPicture("one.jpg", jpegPicture(64, 48));
    auto screen = pushed(std::make_shared<LXStickersViewController>());
    pickFromLibrary(*screen, "addPhoto", "one.jpg");
    settle();
    const fs::path file = screen->addView.imagePath();
    ASSERT_FALSE(file.empty());
    struct stat fileStat {};
    struct stat folderStat {};
    ASSERT_EQ(::stat(file.c_str(), &fileStat), 0);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folderStat), 0);
    EXPECT_EQ(fileStat.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace pictavo::testing
