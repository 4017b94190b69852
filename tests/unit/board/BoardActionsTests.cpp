// What the user does on the Board: opening a finished task, edit mode, deleting with the
// confirmation, the empty state's Generate, and covers decoded at the tile's size.

#include "tests/unit/board/BoardTestSupport.h"

#include "Pictavo/Class/Board/LXBoardDeleteAlertController.h"
#include "Pictavo/Class/Template/Detail/LXResultPicture.h"
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"
#include "Platform/Image.h"
#include "Platform/MemoryImages.h"

namespace pictavo::testing {
namespace {

using nlohmann::json;

std::string jpeg(int width, int height) {
    auto bitmap = platform::Bitmap::create(width, height, platform::PixelFormat::rgb8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x) {
            bitmap->row(y)[x] = static_cast<std::uint8_t>((x + y) & 0xff);
        }
    }
    return *platform::encodeJpeg(platform::Image(std::move(bitmap)), 0.8);
}

// The three tasks that are not SUCCEEDED come first, so they fill section 0 and the five finished
// tasks sit in section 1 in the order of cases.
TEST_F(BoardTest, AFinishedTaskOpensTheResultScreenOfItsKindWithoutRecreate) {
    struct Case {
        const char* category;
        const char* view;  // "" when nothing opens
    };
    const std::vector<Case> cases = {{"AI_STICKER", "LXStickersDetailView"},
                                     {"AI_BABY", "LXBabyDetailView"},
                                     {"AI_BABY_BATCH", "LXBabyBatchDetailView"},
                                     {"AI_HUG", "LXStickersDetailView"},
                                     {"UN_KNOWN", ""}};
    // The three leading rows must stay out of completeArray, so index i in section 1 is cases[i].
    auto data = json::array(
        {boardTask("running", "PROCESSING"), boardTask("default", "DEFAULT"), boardTask("failed", "FAILED")});
    for (const auto& c : cases) {
        data.push_back(boardTask(std::string("id-") + c.category, "SUCCEEDED", c.category));
    }
    backend.queueList(listAnswer(data));
    showBoard();
    // This holds only if the PROCESSING, DEFAULT and FAILED tasks went to the other section and
    // the UN_KNOWN task was still decoded and listed.
    ASSERT_EQ(board->completeArray().size(), cases.size());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].category);
        // The console is cleared for each case, so the "🔥 UN_KNOWN" check sees only what this
        // selection printed.
        platform::Console::shared().clear();
        // didSelectItem is called directly because it returns the screen it pushed, or nullptr, so
        // the test can check it against the navigation stack.
        auto opened = board->didSelectItem(1, i);
        if (*cases[i].view == '\0') {
            EXPECT_EQ(opened, nullptr);
            EXPECT_TRUE(platform::Console::shared().contains("🔥 UN_KNOWN"));
            // A size of 1 means only the Board's own root screen is on the stack.
            EXPECT_EQ(nav->screens().size(), 1u);
            continue;
        }
        // The result comes back as a generic screen, so the test casts it to reach the detail
        // controller's fields.
        auto detail = std::dynamic_pointer_cast<LXTemplateDetailViewController>(opened);
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->viewName(), cases[i].view);
        // AI_HUG opens the same stickers view as AI_STICKER but keeps its own type, so the view
        // and the type are checked apart.
        EXPECT_EQ(LXServerTemplateActionTypeName(detail->type), cases[i].category);
        EXPECT_EQ(detail->ID, std::string("id-") + cases[i].category);
        EXPECT_FALSE(detail->isShowRecreate);
        ASSERT_EQ(nav->screens().size(), 2u);
        EXPECT_EQ(nav->screens().back(), opened);
        // Popping back to the Board resets the stack, so the next case's size-2 check counts only
        // its own push.
        nav->popToRoot();
    }
    // Running, finished-looking DEFAULT and failed rows open nothing.
    for (std::size_t row = 0; row < 3; ++row) {
        // Rows 0 to 2 of section 0 are the running, DEFAULT and failed tasks; selecting them
        // through the gesture path must push nothing.
        gesture("select", {{"section", 0}, {"row", row}});
        EXPECT_EQ(nav->screens().size(), 1u) << row;
    }
    // Out of range: nothing.
    gesture("select", {{"section", 1}, {"row", 99}});
    // The layout has only sections 0 and 1, so section 2 does not exist.
    gesture("select", {{"section", 2}, {"row", 0}});
    EXPECT_EQ(nav->screens().size(), 1u);
}

// Section 0 holds the IN_QUEUE row (row 0) and the DEFAULT row (row 1); section 1 holds tiles a
// and b.
TEST_F(BoardTest, ALongPressEntersEditModeAndAnyTapOnlyLeavesIt) {
    backend.queueList(listAnswer(
        {boardTask("run", "IN_QUEUE"), boardTask("def", "DEFAULT"), boardTask("a"), boardTask("b")}));
    showBoard();
    // No tile is in edit mode before any press.
    EXPECT_EQ(board->viewState()["tiles"][0]["editing"], false);
    // Rows of running tasks have no long press.
    gesture("longPress", {{"section", 0}, {"row", 0}});
    EXPECT_FALSE(board->isCellEditing());

    struct Case {
        const char* name;
        std::size_t pressSection, pressRow, tapSection, tapRow;
    };
    // The cases are a press on tile b then a tap on tile a, a press on tile a then a tap on the
    // running row, and a press on the DEFAULT row then a tap on that row.
    for (const Case& c : {Case{"tile then tile", 1, 1, 1, 0}, Case{"tile then running row", 1, 0, 0, 0},
                          Case{"default tile then itself", 0, 1, 0, 1}}) {
        SCOPED_TRACE(c.name);
        gesture("longPress", {{"section", c.pressSection}, {"row", c.pressRow}});
        ASSERT_TRUE(board->isCellEditing());
        // Edit mode covers the whole Board: both tiles and the DEFAULT row (rows[1]) show it,
        // whichever item was pressed.
        const auto state = board->viewState();
        EXPECT_EQ(state["editing"], true);
        EXPECT_EQ(state["tiles"][0]["editing"], true);
        EXPECT_EQ(state["tiles"][1]["editing"], true);
        EXPECT_EQ(state["rows"][1]["editing"], true);
        // The tap's only effect is to leave edit mode, as the stack-size check below confirms.
        gesture("select", {{"section", c.tapSection}, {"row", c.tapRow}});
        EXPECT_FALSE(board->isCellEditing());
        EXPECT_EQ(board->viewState()["tiles"][0]["editing"], false);
        EXPECT_EQ(nav->screens().size(), 1u);  // nothing opened, even for a finished task
    }
    // A tile's delete button shows, and works, only in edit mode.
    gesture("delete", {{"section", 1}, {"row", 0}});
    EXPECT_EQ(board->presentedScreen(), nullptr);
}

TEST_F(BoardTest, DeletingTheOnlyTaskShowsTheEmptyStateWithoutReloading) {
    backend.queueList(listAnswer({boardTask("only")}));
    showBoard();
    // The long press comes first because a tile's delete button works only in edit mode.
    gesture("longPress", {{"section", 1}, {"row", 0}});
    gesture("delete", {{"section", 1}, {"row", 0}});
    auto alert = std::dynamic_pointer_cast<LXBoardDeleteAlertController>(board->presentedScreen());
    ASSERT_NE(alert, nullptr);
    // The alert is shown over the Board's context rather than as a full-screen replacement.
    EXPECT_TRUE(alert->presentsOverContext);
    const auto texts = alert->viewState();
    EXPECT_EQ(texts["title"], "Delete Photo?");
    EXPECT_EQ(texts["deleteTitle"], "Delete");
    EXPECT_EQ(texts["cancelTitle"], "Cancel");
    EXPECT_EQ(texts["backdropOpacity"], 0.7);

    // Dispatching "delete" on the alert's own screen confirms the dialog; the alert closes at
    // once, before the server's answer is run off the main queue.
    window->dispatchGesture(alert->screenId(), "delete", json::object());
    EXPECT_EQ(board->presentedScreen(), nullptr);
    platform.mainQueue->runUntilIdle();
    // deleteRequestsFinished counts delete requests whose answer has been handled, so a value of 1
    // means the answer below was processed.
    ASSERT_EQ(board->deleteRequestsFinished(), 1);

    // Each entry pairs the deleted task's id with the query the request carried.
    const auto deletes = backend.deletes();
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].first, "only");
    EXPECT_EQ(param(deletes[0].second, "client"), "mobile");
    // The delete request carries the common parameters, such as client, but not the list's page
    // length.
    EXPECT_EQ(param(deletes[0].second, "length"), "<absent>");
    // The task is removed locally: both lists empty out and the empty state shows, with no tiles
    // left in the view.
    EXPECT_TRUE(board->completeArray().empty());
    EXPECT_TRUE(board->noSuccessedArray().empty());
    EXPECT_FALSE(board->emptyViewHidden());
    EXPECT_EQ(board->viewState()["tiles"].size(), 0u);
    EXPECT_EQ(board->lastID(), "only");  // deletion never changes the cursor
    // There is still one list query, from showBoard, so deleting never reloads the list.
    EXPECT_EQ(backend.listQueries().size(), 1u);
    EXPECT_FALSE(window->loading().has_value());
    EXPECT_TRUE(window->tips().empty());
}

// The dialog says "permanently removed": once the server has deleted the task, its cover and the
// result pictures loaded for it leave the memory and disk caches; another task's stay.
TEST_F(BoardTest, DeletingATaskRemovesItsPicturesFromTheCaches) {
    // All three pictures are 120 x 160, so they decode quickly and land in the caches.
    backend.addPicture("gone.jpg", jpeg(120, 160));
    backend.addPicture("gone-result.jpg", jpeg(120, 160));
    backend.addPicture("kept.jpg", jpeg(120, 160));
    auto gone = boardTask("gone");
    gone["defaultCover"] = backend.url("/img/gone.jpg");
    auto kept = boardTask("kept");
    kept["defaultCover"] = backend.url("/img/kept.jpg");
    backend.queueList(listAnswer({gone, kept}));
    showBoard();
    // Loading a result picture under the group "gone" puts it in the same caches as the task's
    // cover, so deletion has two files to remove; the completion callback is ignored.
    LXResultPicture result([](bool) {});
    result.load(backend.url("/img/gone-result.jpg"), "gone");
    // The test waits until the result picture and both covers are shown, so every entry is cached
    // before the delete.
    ASSERT_TRUE(platform.mainQueue->runUntil([&] {
        const auto state = board->viewState();
        return result.image() && state["tiles"][0]["picture"] != "" && state["tiles"][1]["picture"] != "";
    }));
    const auto loader = platform::ImageLoader::shared();
    // Disk paths are keyed by URL and group, and both of these files belong to the group "gone".
    const std::vector<std::filesystem::path> goneFiles = {
        loader->diskPath(backend.url("/img/gone.jpg"), "gone"),
        loader->diskPath(backend.url("/img/gone-result.jpg"), "gone")};
    for (const auto& file : goneFiles) {
        // Disk writes can finish after the image appears in the view, so the test pumps until each
        // file exists.
        ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(file); })) << file;
    }
    ASSERT_TRUE(loader->memoryCache().holdsGroup("gone"));

    // "gone" was listed first, so it is tile 0.
    gesture("longPress", {{"section", 1}, {"row", 0}});
    gesture("delete", {{"section", 1}, {"row", 0}});
    auto alert = std::dynamic_pointer_cast<LXBoardDeleteAlertController>(board->presentedScreen());
    ASSERT_NE(alert, nullptr);
    window->dispatchGesture(alert->screenId(), "delete", json::object());
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(board->deleteRequestsFinished(), 1);
    // Memory eviction is checked right after the answer is handled; only the "gone" group leaves
    // and "kept" stays.
    EXPECT_FALSE(loader->memoryCache().holdsGroup("gone"));
    EXPECT_TRUE(loader->memoryCache().holdsGroup("kept"));
    for (const auto& file : goneFiles) {
        // Disk removal may finish later, so it is polled.
        EXPECT_TRUE(pumpUntil([&] { return !std::filesystem::exists(file); })) << file;
    }
    // The other task's cover file is still on disk.
    EXPECT_TRUE(std::filesystem::exists(loader->diskPath(backend.url("/img/kept.jpg"), "kept")));
}

// Every answer below counts as a failure: code 3, code "0" sent as text rather than a number, an
// array, plain text, and status 404 even with code 0.
TEST_F(BoardTest, CancelAndFailedDeletionsKeepTheTask) {
    struct Case {
        const char* name;
        int status;
        const char* body;
    };
    const std::vector<Case> cases = {{"code 3", 200, R"({"code":3})"},
                                     {"code a text", 200, R"({"code":"0"})"},
                                     {"not an object", 200, R"([0])"},
                                     {"not json", 200, "deleted"},
                                     {"status 404", 404, R"({"code":0})"}};
    // "keep" is FAILED, so it is row 0 of section 0. Its delete button is used below without a
    // long press.
    backend.queueList(listAnswer({boardTask("keep", "FAILED"), boardTask("tile")}));
    showBoard();

    // Cancel: nothing is sent.
    gesture("delete", {{"section", 0}, {"row", 0}});
    // Only the presence of the alert matters here, so it stays a generic screen.
    auto alert = board->presentedScreen();
    ASSERT_NE(alert, nullptr);
    // Cancel closes the alert, and after the queue runs no request has been sent.
    window->dispatchGesture(alert->screenId(), "cancel", json::object());
    EXPECT_EQ(board->presentedScreen(), nullptr);
    platform.mainQueue->runUntilIdle();
    EXPECT_TRUE(backend.deletes().empty());

    int finished = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // answerDelete sets what the backend returns for the next delete.
        backend.answerDelete(BoardBackend::Answer{c.status, c.body});
        gesture("delete", {{"section", 0}, {"row", 0}});
        alert = board->presentedScreen();
        ASSERT_NE(alert, nullptr);
        window->dispatchGesture(alert->screenId(), "delete", json::object());
        platform.mainQueue->runUntilIdle();
        // finished keeps a running count, since deleteRequestsFinished adds up over all cases.
        ASSERT_EQ(board->deleteRequestsFinished(), finished + 1);
        ++finished;
        // After each failed deletion "keep" is still listed.
        EXPECT_EQ(ids(board->noSuccessedArray()), std::vector<std::string>{"keep"});
        ASSERT_FALSE(window->tips().empty());
        // Each failure adds the network-error tip, so the newest tip is checked.
        EXPECT_EQ(window->tips().back().text, "Network error, please try again.");
        EXPECT_FALSE(window->loading().has_value());
    }
    // Each confirmed case sent one request; the cancel sent none.
    EXPECT_EQ(backend.deletes().size(), cases.size());
    // A failed delete does not reload the list either.
    EXPECT_EQ(backend.listQueries().size(), 1u);
}

TEST_F(BoardTest, GenerateOnTheEmptyStateGoesToTheFirstTab) {
    // No page is queued, and the Board shows its empty state.
    showBoard();
    ASSERT_FALSE(board->emptyViewHidden());
    const auto state = board->viewState();
    EXPECT_EQ(state["empty"]["heading"], "Nothing Here Yet");
    EXPECT_EQ(state["empty"]["line"], "Start by creating new photo.");
    EXPECT_EQ(state["empty"]["buttonTitle"], "Generate");
    EXPECT_EQ(state["empty"]["image"], "ic_board_nodata_bg");
    // The button's 44-point height is scaled by the window width over 375: 44 * 390 / 375 = 45.76.
    EXPECT_DOUBLE_EQ(state["empty"]["buttonHeight"].get<double>(), 44 * 390.0 / 375);
    // With nothing listed there is nothing more to load, so the footer is hidden.
    EXPECT_TRUE(board->footer().isHidden());
    gesture("generate");
    // Generate switches the tab bar to index 0.
    EXPECT_EQ(tabs->selectedIndex(), 0u);
}

// Covers are decoded at the size they are shown, and only the tiles near the view hold them.
TEST_F(BoardTest, CoversAreDecodedAtTileSizeAndOnlyNearTheView) {
    // One 1200 x 1600 (3:4) picture serves every cover, so the decoded sizes below show only the
    // downscaling.
    backend.addPicture("big.jpg", jpeg(1200, 1600));
    auto data = json::array();
    for (int i = 0; i < 100; ++i) {
        auto task = boardTask(std::string("t").append(std::to_string(i)));
        task["defaultCover"] = backend.url("/img/big.jpg");
        data.push_back(task);
    }
    // The running row uses the same cover, so the small row thumbnail can be checked against the
    // large tile.
    auto row = boardTask("r", "PROCESSING");
    row["defaultCover"] = backend.url("/img/big.jpg");
    data.push_back(row);
    backend.queueList(listAnswer(data));
    showBoard();
    EXPECT_EQ(board->liveTileCells(), 24u);  // 12 in view at first, and as many after them

    // The test waits until the first tile and the first row have decoded covers.
    ASSERT_TRUE(platform.mainQueue->runUntil([&] {
        const auto state = board->viewState();
        return state["tiles"][0]["picture"] != "" && state["rows"][0]["picture"] != "";
    }));
    const auto state = board->viewState();
    // A picture value is the MemoryImages scheme followed by a key; stripping the scheme gives the
    // key for MemoryImages::find.
    const auto key = [](const json& item) {
        return item["picture"].get<std::string>().substr(std::string(platform::MemoryImages::kScheme).size());
    };
    const auto tile = platform::MemoryImages::shared().find(key(state["tiles"][0]));
    ASSERT_TRUE(tile.has_value());
    // 173 x 230.67 points at scale 3 (the test device): 519 x 692 pixels covered, 3:4 kept.
    EXPECT_EQ(tile->pixelWidth(), 519);
    EXPECT_EQ(tile->pixelHeight(), 692);
    const auto cover = platform::MemoryImages::shared().find(key(state["rows"][0]));
    ASSERT_TRUE(cover.has_value());
    // Filling 99 pixels of height with a 3:4 image needs 99 * 3 / 4 = 74.25 pixels of width; the
    // decode rounds this up to 75 so the 69-pixel-wide area is covered.
    EXPECT_EQ(cover->pixelWidth(), 75);  // covers 69 x 99 (23 x 33 points at scale 3)
    EXPECT_EQ(cover->pixelHeight(), 99);
    // Tile 50 lies outside the live range of 0 to 23, so it holds no picture.
    EXPECT_EQ(state["tiles"][50]["picture"], "");

    // With tiles 60 to 69 in view, the live range takes ten before and ten after: 50 to 79, which
    // is 30 cells. At the start, 0 to 11 were in view with nothing before them, so 12 after gave
    // 24.
    gesture("tilesInView", {{"first", 60}, {"count", 10}});
    EXPECT_EQ(board->liveTileCells(), 30u);  // 50 to 79
    // Tile 0 has left the live range and given up its picture.
    EXPECT_EQ(board->viewState()["tiles"][0]["picture"], "");
    ASSERT_TRUE(
        platform.mainQueue->runUntil([&] { return board->viewState()["tiles"][60]["picture"] != ""; }));
}

// A cover that did not load (the row's and the tile's) is asked for again by the next refresh.
TEST_F(BoardTest, ACoverThatFailedToLoadIsLoadedAgainOnRefresh) {
    // The row and the tile ask for late.jpg, which the backend does not have yet, so both loads
    // fail.
    auto row = boardTask("r", "PROCESSING");
    row["defaultCover"] = backend.url("/img/late.jpg");
    auto tile = boardTask("t");
    tile["defaultCover"] = backend.url("/img/late.jpg");
    backend.queueList(listAnswer({row, tile}));
    // The second answer is kept for the refresh later on.
    backend.queueList(listAnswer({row, tile}));
    showBoard();
    const auto loader = platform::ImageLoader::shared();
    // The test waits until both failed requests were made and the loader has nothing running or
    // waiting, so no retry is still on its way.
    ASSERT_TRUE(platform.mainQueue->runUntil([&] {
        return backend.pictureRequests() >= 2 && loader->runningDownloads() == 0 &&
               loader->waitingDownloads() == 0;
    }));
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(board->viewState()["rows"][0]["picture"], "");
    EXPECT_EQ(board->viewState()["tiles"][0]["picture"], "");

    // The picture now exists, so only a new request can pick it up.
    backend.addPicture("late.jpg", jpeg(60, 80));
    gesture("refresh");
    // The refresh's list is the second one handled.
    finishLists(2);
    // Both covers now load, so the earlier failure did not block the URL from being asked for
    // again.
    ASSERT_TRUE(platform.mainQueue->runUntil([&] {
        const auto state = board->viewState();
        return state["rows"][0]["picture"] != "" && state["tiles"][0]["picture"] != "";
    }));
}

}  // namespace
}  // namespace pictavo::testing
