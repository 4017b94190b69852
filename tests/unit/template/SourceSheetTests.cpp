/*
 * Exercises the media source sheet opened from the stickers screen. A slot tap presents the sheet
 * with its rows, taps outside it or on Cancel close it, and a row choice dismisses it before its
 * callback reports the source. Each source then either opens its picker or is refused by
 * permission. Every test starts from a stickers screen pushed on the fixture's navigation stack
 * and reaches the sheet through openSheet, so presentedScreen is always read from that screen.
 * Permission status and the answer to a request are scripted per case, and settle lets queued work
 * finish before the checks.
 */
#include <gtest/gtest.h>

#include "Pictavo/Class/Template/Base/LXImagePickerController.h"
#include "Pictavo/Class/Template/Base/LXTemplateSelectImageController.h"
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"
#include "TemplateTestSupport.h"

namespace pictavo::testing {
namespace {

using platform::PermissionKind;
using platform::PermissionStatus;

class SourceSheetTest : public TemplateTest {
  protected:
    // Keeps the stickers screen typed, so tests can send it gestures and call chooseSource
    // directly.
    SourceSheetTest() { screen = pushed(std::make_shared<LXStickersViewController>()); }

    std::shared_ptr<LXTemplateSelectImageController> openSheet() {
        screen->handleGesture("addPhoto", {});
        // Yields null when nothing, or something other than the sheet, is presented; each test
        // asserts on that before use.
        return std::dynamic_pointer_cast<LXTemplateSelectImageController>(screen->presentedScreen());
    }

    std::shared_ptr<LXStickersViewController> screen;
};

TEST_F(SourceSheetTest, ASlotTapPresentsTheSheetWithItsThreeSources) {
    auto sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Showing the sheet records nothing; the source event is logged only once a row is chosen, as
    // a later test checks.
    EXPECT_TRUE(events("home_mediaSource_select").empty());
    const auto state = sheet->viewState();
    EXPECT_EQ(state["title"], "Select Media Source");
    EXPECT_EQ(state["cancel"], "Cancel");  // the "Cancle" key, spelt right for the English reader
    ASSERT_EQ(state["rows"].size(), 3u);
    // Row order matters: indexes 0, 1 and 2 are the camera, photo and file rows that the select
    // gesture picks by number.
    const std::vector<std::pair<std::string, std::string>> rows = {{"Camera", "ic_base_select_image_camera"},
                                                                   {"Photos", "ic_base_select_image_photo"},
                                                                   {"Files", "ic_base_select_image_file"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(state["rows"][i]["title"], rows[i].first);
        EXPECT_EQ(state["rows"][i]["icon"], rows[i].second);
    }
    // A second tap while the sheet is up does not stack another one.
    screen->handleGesture("addPhoto", {});
    EXPECT_EQ(screen->presentedScreen(), sheet);
    // The sheet itself presents nothing either, so the second tap was dropped rather than passed
    // on.
    EXPECT_EQ(sheet->presentedScreen(), nullptr);
}

TEST_F(SourceSheetTest, TapsAboveTheSheetOrOnCancelCloseItWithoutAChoice) {
    // The window is 844 tall, so the 324-point sheet starts at 520.
    struct Case {
        double y;
        bool closes;
    };
    // A tap at 519 or higher up falls above the sheet's start at 520 and closes it. From 521 to
    // 760 a tap lands on the rows and keeps the sheet open. From 761 down the table treats the tap
    // as Cancel, which closes it too.
    for (const auto& c : std::vector<Case>{
             {10, true}, {519, true}, {521, false}, {700, false}, {760, false}, {761, true}, {830, true}}) {
        SCOPED_TRACE(c.y);
        auto sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        int reports = 0;
        // A counter rather than a flag, so a second report from one tap would also fail the check
        // below.
        sheet->callback = [&reports](LXTemplateSelectImageSheetType) { ++reports; };
        sheet->handleGesture("tap", {{"y", c.y}});
        EXPECT_EQ(screen->presentedScreen() == nullptr, c.closes);
        EXPECT_EQ(reports, 0);
        if (!c.closes) {
            // A sheet left open is dismissed so the next case's openSheet presents a fresh one.
            sheet->dismiss();
        }
    }
    EXPECT_TRUE(events("home_mediaSource_select").empty());
}

TEST_F(SourceSheetTest, ARowClosesTheSheetThenReportsItsSource) {
    auto sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    std::vector<LXTemplateSelectImageSheetType> reported;
    bool closedBeforeReport = false;
    sheet->callback = [&](LXTemplateSelectImageSheetType type) {
        // Read inside the callback: true only if the sheet was dismissed before the source was
        // reported.
        closedBeforeReport = screen->presentedScreen() == nullptr;
        reported.push_back(type);
    };
    sheet->handleGesture("select", {{"row", 2}});
    sheet->handleGesture("select", {{"row", 0}});  // the sheet reports at most once
    // Only row 2, the file source, arrives; the row 0 select that follows the close is ignored.
    EXPECT_EQ(reported, std::vector<LXTemplateSelectImageSheetType>{LXTemplateSelectImageSheetType::files});
    EXPECT_TRUE(closedBeforeReport);
}

TEST_F(SourceSheetTest, EachSourceIsRecordedAndOpensItsPickerOrIsRefused) {
    addPicture("b.jpg", jpegPicture(40, 30));
    addPicture("notes.txt", "text");
    struct Case {
        std::string name;
        int row;
        PermissionKind kind;
        PermissionStatus status;
        PermissionStatus answer;
        std::string event;
        std::string picker;  // empty: refused with "No authorized"
    };
    // Restricted and Denied refuse without asking, while NotDetermined triggers one request whose
    // scripted answer decides. The files case sets the library to Denied and still opens its
    // picker, so that choice does not depend on the permission.
    const std::vector<Case> cases = {
        {"camera absent", 0, PermissionKind::Camera, PermissionStatus::Restricted,
         PermissionStatus::Restricted, "camera", ""},
        {"camera denied when asked", 0, PermissionKind::Camera, PermissionStatus::NotDetermined,
         PermissionStatus::Denied, "camera", ""},
        {"camera attached", 0, PermissionKind::Camera, PermissionStatus::Authorized,
         PermissionStatus::Authorized, "camera", "LXImagePickerView"},
        {"library denied", 1, PermissionKind::PhotoLibrary, PermissionStatus::Denied,
         PermissionStatus::Denied, "photos", ""},
        {"library granted when asked", 1, PermissionKind::PhotoLibrary, PermissionStatus::NotDetermined,
         PermissionStatus::Authorized, "photos", "LXImagePickerView"},
        {"files", 2, PermissionKind::PhotoLibrary, PermissionStatus::Denied, PermissionStatus::Denied,
         "files", "LXDocumentPickerView"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.permissions->setStatus(c.kind, c.status);
        platform.permissions->setAnswer(c.kind, c.answer);
        // Counts are taken before each case because events and tips accumulate across the loop.
        const auto eventsBefore = events("home_mediaSource_select").size();
        const auto tipsBefore = window->tips().size();

        auto sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->handleGesture("select", {{"row", c.row}});
        // Permission answers and picker presentation are queued, so the checks wait for settle.
        settle();

        const auto recorded = events("home_mediaSource_select");
        ASSERT_EQ(recorded.size(), eventsBefore + 1);
        EXPECT_EQ(recorded.back()["value"], c.event);
        auto presented = screen->presentedScreen();
        if (c.picker.empty()) {
            EXPECT_EQ(presented, nullptr);
            ASSERT_EQ(window->tips().size(), tipsBefore + 1);
            EXPECT_EQ(window->tips().back().text, "No authorized");
            EXPECT_DOUBLE_EQ(window->tips().back().seconds, 4);
        } else {
            ASSERT_NE(presented, nullptr);
            EXPECT_EQ(presented->viewName(), c.picker);
            EXPECT_EQ(window->tips().size(), tipsBefore);
            // Dismissed so that the next case's sheet can be presented on the stickers screen.
            presented->dismiss();
        }
    }
    // The file browser asks for no permission.
    EXPECT_EQ(platform.permissions->requests(PermissionKind::Camera), 1);
    // One request each: only the two NotDetermined cases ask.
    EXPECT_EQ(platform.permissions->requests(PermissionKind::PhotoLibrary), 1);
}

TEST_F(SourceSheetTest, ThePhotoLibraryListsTheImagesOfThePicturesFolder) {
    addPicture("a.png", pngPicture(8, 8));
    addPicture("b.JPG", jpegPicture(8, 8));
    addPicture("c.txt", "no picture");
    std::filesystem::create_directories(pictures / "Holiday");
    platform.permissions->setStatus(PermissionKind::PhotoLibrary, PermissionStatus::Authorized);
    screen->chooseSource(LXTemplateSelectImageSheetType::photo);
    settle();
    auto picker = std::dynamic_pointer_cast<LXImagePickerController>(screen->presentedScreen());
    ASSERT_NE(picker, nullptr);
    std::vector<std::string> names;
    // Only a.png and b.JPG remain. The extension match ignores case, and the text file and the
    // Holiday folder are skipped.
    for (const auto& item : picker->items()) {
        names.push_back(item.filename().string());
    }
    // Sorted so that the check does not depend on the picker's listing order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.JPG"}));
    EXPECT_EQ(picker->viewState()["items"].size(), 2u);

    picker->handleGesture("cancel", {});
    EXPECT_EQ(screen->presentedScreen(), nullptr);
}

}  // namespace
}  // namespace pictavo::testing
