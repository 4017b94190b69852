// The camera picker's side of a shot: the front end saves it in the picker's capture folder and
// reports its path; the shot then takes the picked-picture path into the slot.

#include <gtest/gtest.h>

#include "Pictavo/Class/Template/Base/LXImagePickerController.h"
#include "Pictavo/Class/Template/Base/LXTemplateSelectImageController.h"
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "TemplateTestSupport.h"

namespace pictavo::testing {
namespace {

namespace fs = std::filesystem;
using platform::PermissionKind;
using platform::PermissionStatus;

// Camera access is authorised and a stickers screen is pushed; each test then opens the camera
// picker from that screen's photo slot.
class CameraCaptureTest : public TemplateTest {
  protected:
    CameraCaptureTest() {
        platform.permissions->setStatus(PermissionKind::Camera, PermissionStatus::Authorized);
        screen = pushed(std::make_shared<LXStickersViewController>());
    }

    // Opens the camera picker through the slot's sheet.
    std::shared_ptr<LXImagePickerController> openCamera() {
        screen->handleGesture("addPhoto", {});
        auto sheet = std::dynamic_pointer_cast<LXTemplateSelectImageController>(screen->presentedScreen());
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; the null return lets the caller's ASSERT_NE stop the test.
        EXPECT_NE(sheet, nullptr);
        if (!sheet) {
            return nullptr;
        }
        // Row 0 of the sheet opens the camera picker; settle runs the queued work of the
        // hand-over.
        sheet->handleGesture("select", {{"row", 0}});
        settle();
        auto picker = std::dynamic_pointer_cast<LXImagePickerController>(screen->presentedScreen());
        EXPECT_NE(picker, nullptr);
        return picker;
    }

    // A shot as the front end leaves it: a file in the picker's capture folder.
    static fs::path saveShot(const LXImagePickerController& picker, const std::string& name,
                             const std::string& bytes) {
        // The name may include a subfolder, as the nested case uses; the returned path is what a
        // captured gesture reports.
        const auto path = picker.captureDirectory() / name;
        EXPECT_TRUE(platform::writeFileAtomically(path, bytes));
        return path;
    }

    std::shared_ptr<LXStickersViewController> screen;
};

TEST_F(CameraCaptureTest, AShotEndsInTheSlotLikeAPickedPicture) {
    auto picker = openCamera();
    ASSERT_NE(picker, nullptr);
    // The capture folder sits directly in the caches directory and exists as soon as the picker
    // opens.
    EXPECT_EQ(picker->captureDirectory().parent_path(), platform.services.directories.caches);
    EXPECT_TRUE(fs::is_directory(picker->captureDirectory()));
    const auto state = picker->viewState();
    EXPECT_EQ(state["source"], "camera");
    EXPECT_EQ(state["cameraAvailable"], true);
    EXPECT_EQ(state["captureDirectory"], picker->captureDirectory().string());
    EXPECT_EQ(state["captureError"], "");

    // A 1600×1200 shot comes out as 1024×768: the 4:3 ratio is kept and the longer side becomes
    // 1024.
    const auto shot = saveShot(*picker, "shot-1.jpg", jpegPicture(1600, 1200));
    picker->handleGesture("captured", {{"path", shot.string()}});
    settle();
    EXPECT_EQ(screen->presentedScreen(), nullptr);  // the picker closed once the shot was read

    // No photo is left pending and no loading indicator remains once the shot is in the slot.
    EXPECT_EQ(screen->pendingPhotos(), 0);
    EXPECT_FALSE(window->loading().has_value());
    ASSERT_TRUE(screen->imageData.has_value());
    const auto decoded = platform::Image::decode(*screen->imageData);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pixelWidth(), 1024);  // compressed as every picked picture is
    EXPECT_EQ(decoded->pixelHeight(), 768);
    EXPECT_FALSE(screen->viewState()["addView"]["imageHidden"].get<bool>());
    // The shot itself is not kept: the slot's photo is the compressed copy.
    EXPECT_FALSE(fs::exists(shot));
}

TEST_F(CameraCaptureTest, AShotThatDoesNotDecodeIsIgnoredAndThePickerStaysOpen) {
    auto picker = openCamera();
    ASSERT_NE(picker, nullptr);
    const auto good = jpegPicture(400, 300);
    // Three undecodable shots: plain text, an empty file and the first 20 bytes of a good JPEG.
    // Each is deleted and leaves the picker open.
    for (const auto& bytes : {std::string("this is not a picture"), std::string(), good.substr(0, 20)}) {
        SCOPED_TRACE(bytes.size());
        const auto shot = saveShot(*picker, "shot.jpg", bytes);
        picker->handleGesture("captured", {{"path", shot.string()}});
        settle();
        EXPECT_EQ(screen->presentedScreen(), picker);
        EXPECT_FALSE(fs::exists(shot));
    }
    EXPECT_FALSE(screen->imageData.has_value());
    EXPECT_TRUE(screen->viewState()["addView"]["imageHidden"].get<bool>());
    EXPECT_FALSE(window->loading().has_value());
    // An undecodable shot shows no tip either.
    EXPECT_TRUE(window->tips().empty());

    // The next good shot still goes through.
    const auto shot = saveShot(*picker, "shot-2.jpg", good);
    picker->handleGesture("captured", {{"path", shot.string()}});
    settle();
    EXPECT_EQ(screen->presentedScreen(), nullptr);
    EXPECT_TRUE(screen->imageData.has_value());
}

TEST_F(CameraCaptureTest, OnlyFilesOfTheCaptureFolderAreTaken) {
    auto picker = openCamera();
    ASSERT_NE(picker, nullptr);
    const auto picture = jpegPicture(64, 48);
    const auto outside = addPicture("holiday.jpg", picture);
    fs::create_directories(picker->captureDirectory() / "nested");
    const auto nested = saveShot(*picker, "nested/shot.jpg", picture);
    // Refused, in order: a file outside the folder, the same file reached through .. segments from
    // inside it, a file in a subfolder, the folder itself, a missing file, a relative path, a path
    // that is not text, and no path at all.
    const std::vector<nlohmann::json> refused = {
        {{"path", outside.string()}},
        {{"path",
          (picker->captureDirectory() / ".." / ".." / outside.lexically_relative(platform.root)).string()}},
        {{"path", nested.string()}},
        {{"path", picker->captureDirectory().string()}},
        {{"path", (picker->captureDirectory() / "missing.jpg").string()}},
        {{"path", "shot.jpg"}},
        {{"path", 7}},
        nlohmann::json::object(),
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args.dump());
        picker->handleGesture("captured", args);
        settle();
        // A refused shot leaves the picker open and puts nothing in the slot.
        EXPECT_EQ(screen->presentedScreen(), picker);
    }
    // Files the picker refuses are left alone.
    EXPECT_EQ(platform::readFile(outside), picture);
    EXPECT_TRUE(fs::exists(nested));
    EXPECT_FALSE(screen->imageData.has_value());
}

TEST_F(CameraCaptureTest, ACaptureErrorShowsAMessageAndKeepsThePickerOpen) {
    auto picker = openCamera();
    ASSERT_NE(picker, nullptr);
    picker->handleGesture("captureFailed", {{"message", "Camera is in use"}});
    // The failure is handled at once, without settle, and the picker stays open.
    EXPECT_EQ(screen->presentedScreen(), picker);
    EXPECT_TRUE(picker->showsCaptureError());
    // The message the platform reported is not shown; the picker shows its own fixed text.
    EXPECT_EQ(picker->viewState()["captureError"], "The photo could not be taken. Please try again.");

    // Shown in the display language.
    auto german = platform.services.mainBundle->languageBundle("de");
    ASSERT_TRUE(german.has_value());
    // Changing the display bundle changes the texts of later viewState calls on the same picker.
    LXDisplayManager::shareInsance().setBundle(*german);
    EXPECT_EQ(picker->viewState()["captureError"],
              "Das Foto konnte nicht aufgenommen werden. Bitte versuche es erneut.");
    EXPECT_EQ(picker->viewState()["shutter"], "Foto aufnehmen");
}

TEST_F(CameraCaptureTest, TheViewLooksForACaptureDeviceOnlyWhenThePlatformReportsACamera) {
    const std::vector<std::pair<PermissionStatus, bool>> cases = {{PermissionStatus::Authorized, true},
                                                                  {PermissionStatus::Restricted, false},
                                                                  {PermissionStatus::Denied, false},
                                                                  {PermissionStatus::NotDetermined, false}};
    // Only Authorized reports a camera; the no-camera text and the empty message are the same in
    // every case.
    for (const auto& [status, available] : cases) {
        SCOPED_TRACE(static_cast<int>(status));
        platform.permissions->setStatus(PermissionKind::Camera, status);
        // Built directly rather than through the sheet, so only the permission status decides
        // cameraAvailable.
        const auto state = LXImagePickerController(LXImagePickerSourceType::camera).viewState();
        EXPECT_EQ(state["cameraAvailable"], available);
        EXPECT_EQ(state["noCamera"], "No camera capture is available on this computer.");
        EXPECT_EQ(state["message"], "");
    }
    // The photo library never starts the camera.
    const auto library = LXImagePickerController(LXImagePickerSourceType::photoLibrary).viewState();
    EXPECT_EQ(library["cameraAvailable"], false);
    // A library picker has no capture folder, so its path text is empty.
    EXPECT_EQ(library["captureDirectory"], "");
}

TEST_F(CameraCaptureTest, LeftoverShotsAreClearedWhenTheCameraOpensAgain) {
    auto picker = openCamera();
    ASSERT_NE(picker, nullptr);
    // A shot that is saved but never reported before the picker is cancelled.
    const auto leftover = saveShot(*picker, "shot-late.jpg", jpegPicture(32, 32));
    picker->handleGesture("cancel", {});
    ASSERT_EQ(screen->presentedScreen(), nullptr);
    EXPECT_FALSE(screen->imageData.has_value());

    auto again = openCamera();
    ASSERT_NE(again, nullptr);
    // Opening the camera again removes the leftover shot but leaves the folder in place for new
    // shots.
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::is_directory(again->captureDirectory()));
}

}  // namespace
}  // namespace pictavo::testing
