// The Board's list: the request, the footer and the cursor, decoding, the two sections, the error
// forms, and the refresh asked for while a page is loading.

#include "tests/unit/board/BoardTestSupport.h"

#include "Pictavo/Class/Template/Process/LXCreationTracker.h"
#include "Pictavo/Class/Template/Process/LXTemplateProcessViewController.h"
#include "Platform/Services.h"

namespace pictavo::testing {
namespace {

using nlohmann::json;

// The first page is full, with 100 tasks, so the footer stays; the second has 3, which is fewer
// than the page size, so the footer hides.
TEST_F(BoardTest, AsksForPagesOfOneHundredWithTheCursorOfTheLastTask) {
    backend.queueList(listAnswer(boardPage("a", 100)));
    backend.queueList(listAnswer(boardPage("b", 3)));
    showBoard();

    auto queries = backend.listQueries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(param(queries[0], "length"), "100");
    // The first page goes out without a cursor.
    EXPECT_EQ(param(queries[0], "cursor"), "<absent>");
    EXPECT_EQ(param(queries[0], "client"), "mobile");  // the common parameters come too
    EXPECT_EQ(board->pageSize(), 100);
    // The cursor is the processId of the last task on the page.
    EXPECT_EQ(board->lastID(), "a99");
    EXPECT_FALSE(board->footer().isHidden());
    EXPECT_FALSE(board->header().isRefreshing());

    // Load-more sends the stored cursor and appends the result: 100 + 3 = 103.
    gesture("loadMore");
    finishLists(2);
    queries = backend.listQueries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(param(queries[1], "cursor"), "a99");
    EXPECT_EQ(board->completeArray().size(), 103u);
    EXPECT_EQ(board->lastID(), "b2");
    // The page came back short, so there is nothing more to load and the footer hides.
    EXPECT_TRUE(board->footer().isHidden());
    EXPECT_FALSE(board->footer().isRefreshing());
    // A hidden footer loads nothing.
    gesture("loadMore");
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(backend.listQueries().size(), 2u);
    // Pages that decode log no libraryList_error.
    EXPECT_TRUE(events("libraryList_error").empty());
}

// The footer counts the page's elements, not the tasks that decoded; the cursor is the last task
// that decoded.
TEST_F(BoardTest, FooterAndCursorFollowThePage) {
    // Each case gives the expected footer state, cursor, number of tasks listed in both sections,
    // and whether the empty state shows.
    struct Case {
        std::string name;
        json data;
        bool footerHidden;
        std::optional<std::string> lastID;
        std::size_t listed;
        bool emptyShown;
    };
    // Element 99 has a lower-case status, 98 lacks a title, and 50 has an unknown category. That
    // leaves 97 tasks, and the last one decoded is p97.
    json someUndecodable = boardPage("p", 100);
    someUndecodable[99]["processStatus"] = "processing";  // lower case: not a status
    someUndecodable[98].erase("title");
    someUndecodable[50]["category"] = "AI_OTHER";
    // Elements with only a processId never decode, but there are 100 of them, so the footer still
    // shows with no cursor and the empty state visible.
    json noneDecodable = json::array();
    for (int i = 0; i < 100; ++i) {
        noneDecodable.push_back({{"processId", std::string("x").append(std::to_string(i))}});
    }
    const std::vector<Case> cases = {
        {"100 tasks", boardPage("p", 100), false, "p99", 100, false},
        {"99 tasks", boardPage("p", 99), true, "p98", 99, false},
        {"no task", json::array(), true, std::nullopt, 0, true},
        {"100 elements, 3 undecodable", someUndecodable, false, "p97", 97, false},
        {"100 elements, none decodable", noneDecodable, false, std::nullopt, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The backend is reset so each case's showBoard gets only its own answer.
        backend.reset();
        backend.queueList(listAnswer(c.data));
        showBoard();
        EXPECT_EQ(board->footer().isHidden(), c.footerHidden);
        EXPECT_EQ(board->lastID(), c.lastID);
        // Tasks are split over both sections, so the count is the sum.
        EXPECT_EQ(board->completeArray().size() + board->noSuccessedArray().size(), c.listed);
        EXPECT_EQ(board->emptyViewHidden(), !c.emptyShown);
        // The view state must agree with emptyViewHidden.
        EXPECT_EQ(board->viewState()["empty"]["hidden"], !c.emptyShown);
        EXPECT_TRUE(events("libraryList_error").empty());
    }
}

// Each element shape that does not decode is skipped; its neighbours are listed in order.
TEST_F(BoardTest, ElementsThatDoNotDecodeAreSkipped) {
    // with and without start from a task that decodes and break one key, so each case tests a
    // single reason.
    const auto with = [](const char* key, json value) {
        json task = boardTask("bad");
        task[key] = std::move(value);
        return task;
    };
    const auto without = [](const char* key) {
        json task = boardTask("bad");
        task.erase(key);
        return task;
    };
    const std::vector<std::pair<std::string, json>> cases = {
        {"unknown status", with("processStatus", "DONE")},
        {"status in lower case", with("processStatus", "succeeded")},
        {"status a number", with("processStatus", 4)},
        {"unknown category", with("category", "AI_PORTRAIT")},
        {"category null", with("category", nullptr)},
        {"no title", without("title")},
        {"title a number", with("title", 7)},
        {"no processId", without("processId")},
        {"processId a number", with("processId", 12)},
        {"no tagId", without("tagId")},
        {"cover a number", with("defaultCover", 3)},
        {"cover a list", with("defaultCover", json::array({"http://x/a.jpg"}))},
    };
    for (const auto& [name, element] : cases) {
        SCOPED_TRACE(name);
        backend.reset();
        // Task c has a null cover, which still decodes.
        json cover = boardTask("c", "SUCCEEDED");
        cover["defaultCover"] = nullptr;  // null reads as no cover
        // The broken element sits between a failed task and two finished ones. Its neighbours must
        // stay in order, and the cursor must be the last decoded task, c.
        backend.queueList(listAnswer({boardTask("a", "FAILED"), element, boardTask("b"), cover}));
        showBoard();
        // The element is named "bad" and appears in neither list.
        EXPECT_EQ(ids(board->noSuccessedArray()), std::vector<std::string>{"a"});
        EXPECT_EQ(ids(board->completeArray()), (std::vector<std::string>{"b", "c"}));
        EXPECT_EQ(board->lastID(), "c");
    }
}

// The section follows "SUCCEEDED"; the cell follows the status.
TEST_F(BoardTest, StatusesChooseSectionAndCell) {
    struct Case {
        const char* status;
        std::size_t section;
        const char* cell;
    };
    // Only SUCCEEDED goes to section 1. DEFAULT stays in section 0 but uses the finished cell.
    const std::vector<Case> cases = {
        {"IN_QUEUE", 0, "generating"}, {"PROCESSING", 0, "generating"}, {"PACKAGING", 0, "generating"},
        {"FAILED", 0, "failed"},       {"TIMEOUT", 0, "failed"},        {"CANCEL", 0, "failed"},
        {"UNKNOWN", 0, "failed"},      {"DEFAULT", 0, "successed"},     {"SUCCEEDED", 1, "successed"},
    };
    auto data = json::array();
    for (const auto& c : cases) {
        // Each task's id is its status, so the view's "key" names the case.
        data.push_back(boardTask(c.status, c.status));
    }
    backend.queueList(listAnswer(data));
    showBoard();
    const auto state = board->viewState();
    // Every status but SUCCEEDED makes a row, giving 8 rows and 1 tile.
    ASSERT_EQ(state["rows"].size(), 8u);
    ASSERT_EQ(state["tiles"].size(), 1u);
    std::size_t row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Rows appear in the order of cases, so a running index walks them; the one tile is
        // tiles[0].
        const json& item = c.section == 0 ? state["rows"][row++] : state["tiles"][0];
        EXPECT_EQ(item["key"], c.status);
        EXPECT_EQ(item.value("cell", "successed"), c.cell);  // every tile is a finished tile
    }
    const json& running = state["rows"][0];
    EXPECT_EQ(running["name"], "Task IN_QUEUE");
    EXPECT_EQ(running["description"], "Your AI photo is ready!");
    EXPECT_EQ(running["descriptionColor"], "#A1A1A1");
    EXPECT_EQ(running["percent"], "93%");
    EXPECT_EQ(running["background"], "ic_board_generating_bg");
    EXPECT_EQ(running["placeholder"], "ic_base_image_placeholder");
    // Row 3 is the FAILED task.
    const json& failed = state["rows"][3];
    EXPECT_EQ(failed["description"], "Failed to generate, please resubmit.");
    EXPECT_EQ(failed["descriptionColor"], "#FF5C5C");
    EXPECT_EQ(failed["deleteImage"], "ic_board_failed_delete_btn");

    // The layout's sizes: rows full width minus 32, tiles 3:4 in two columns.
    const json& layout = state["layout"];
    // The row width is 390 - 32 = 358.
    EXPECT_EQ(layout["rowWidth"], 358.0);
    EXPECT_EQ(layout["rowHeight"], 48.0);
    EXPECT_EQ(layout["tileWidth"], 173.0);  // floor((390 - 12 - 32) / 2)
    // The tile height is 173 / 3 * 4, about 230.67, which gives the 3:4 shape.
    EXPECT_DOUBLE_EQ(layout["tileHeight"].get<double>(), 173.0 / 3 * 4);
    EXPECT_EQ(layout["lineSpacing"], 12.0);
    // The top inset of 15 applies when there are rows; the next test checks it without rows.
    EXPECT_EQ(layout["sectionInsets"],
              (json{{"top", 15.0}, {"left", 16.0}, {"bottom", 15.0}, {"right", 16.0}}));
    EXPECT_EQ(state["title"], "My Board");
    EXPECT_EQ(state["note"], "Photos generated by our app will only be stored for 30 days.");
}

TEST_F(BoardTest, WithoutRowsTheSectionsHaveNoTopInset) {
    backend.queueList(listAnswer(boardPage("t", 2)));
    showBoard();
    // With two finished tasks and no running or failed ones, the top inset drops to 0.
    EXPECT_EQ(board->viewState()["layout"]["sectionInsets"]["top"], 0.0);
}

// Each form of "libraryList_error", after a good first page: the lists stay as they were.
TEST_F(BoardTest, AnswersThatAreNotAPage) {
    // event lists the fields the logged libraryList_error must carry, or nullopt when nothing is
    // logged; toast marks a transport failure.
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::optional<json> event;
        bool toast;
    };
    const json missingKey = {{"type", "missingKey"}};
    // Only the two transport failures show a toast. Bodies that are not an object with a numeric
    // code log nothing. A code other than 0 logs code_not0 with its value. A page with a non-list
    // data, or any element that is not a task, logs missingKey.
    const std::vector<Case> cases = {
        {"not json", 200, "<html>", json{{"type", "failure"}, {"error_code", 3840}}, true},
        {"status 500", 500, R"({"code":0,"data":[]})", json{{"type", "failure"}, {"error_code", -1011}},
         true},
        {"a list", 200, "[1,2]", std::nullopt, false},
        {"a text", 200, R"("ok")", std::nullopt, false},
        {"no code", 200, R"({"data":[]})", std::nullopt, false},
        {"code a text", 200, R"({"code":"0","data":[]})", std::nullopt, false},
        {"code fractional", 200, R"({"code":0.5,"data":[]})", std::nullopt, false},
        {"code 7", 200, R"({"code":7,"data":[]})", json{{"type", "code_not0"}, {"value", 7}}, false},
        {"no data", 200, R"({"code":0})", missingKey, false},
        {"data an object", 200, R"({"code":0,"data":{"list":[]}})", missingKey, false},
        {"data null", 200, R"({"code":0,"data":null})", missingKey, false},
        {"data of numbers", 200, R"({"code":0,"data":[1]})", missingKey, false},
        {"data with one task and a text", 200,
         R"({"code":0,"data":[{"processId":"z","tagId":"t","category":"AI_HUG","processStatus":"SUCCEEDED","title":"z"},"x"]})",
         missingKey, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.reset();
        // The application state and the window are rebuilt so that tips and screens from the last
        // case do not carry over.
        resetApplicationState();
        window = platform::ui::Window::create(platform.mainQueue, {390, 844}, {47, 0, 34, 0});
        // Each case starts with a full good page, so the footer shows before the refresh.
        backend.queueList(listAnswer(boardPage("g", 100)));
        backend.queueList(BoardBackend::Answer{c.status, c.body});
        showBoard();
        ASSERT_FALSE(board->footer().isHidden());
        gesture("refresh");
        // The first page and the refresh answer give two handled lists.
        finishLists(2);
        // Whatever the answer, the 100 listed tasks stay and the empty state stays hidden.
        EXPECT_EQ(board->completeArray().size(), 100u);
        EXPECT_TRUE(board->emptyViewHidden());
        EXPECT_FALSE(board->isLoading());
        EXPECT_FALSE(board->header().isRefreshing());
        const auto logged = events("libraryList_error");
        if (c.event) {
            ASSERT_EQ(logged.size(), 1u);
            // Only the expected keys are compared, so the event may carry other fields.
            for (const auto& [key, value] : c.event->items()) {
                EXPECT_EQ(logged[0][key], value) << key;
            }
        } else {
            EXPECT_TRUE(logged.empty());
        }
        // A transport failure leaves the footer as it was; every other answer hides it.
        EXPECT_EQ(board->footer().isHidden(), !c.toast);
        EXPECT_EQ(window->tips().size(), c.toast ? 1u : 0u);
        if (c.toast) {
            EXPECT_EQ(window->tips()[0].text, "Network error, please try again.");
        }
    }
}

// With nothing listed, a list that could not be read shows the network state with Retry, never
// "Nothing Here Yet"; Retry refreshes. A failed refresh keeps what is listed.
TEST_F(BoardTest, AListThatCouldNotBeReadShowsTheNetworkStateWithRetry) {
    // The answers are used in order: a 500 on first show, code 9 on the first Retry, eight tasks
    // on the second Retry, and a 500 on the refresh.
    backend.queueList(BoardBackend::Answer{500, "down"});
    backend.queueList(BoardBackend::Answer{200, R"({"code":9})"});
    backend.queueList(listAnswer(boardPage("t", 8)));
    backend.queueList(BoardBackend::Answer{500, "down"});
    showBoard();
    // The first list failed with nothing listed, so the network state shows instead of the empty
    // state.
    EXPECT_TRUE(board->emptyViewHidden());
    EXPECT_FALSE(board->networkViewHidden());
    auto state = board->viewState();
    EXPECT_EQ(state["empty"]["hidden"], true);
    EXPECT_EQ(state["network"]["hidden"], false);
    EXPECT_EQ(state["network"]["title"], "Network error, please try again.");
    EXPECT_EQ(state["network"]["retryTitle"], "Retry");

    // Holding the answer keeps the request in flight, so the test can see the state while it
    // waits.
    backend.holdLists();
    gesture("retry");  // an answer that is not a page: still the network state
    // While the Retry is loading, the network state hides and the header shows it is refreshing.
    EXPECT_TRUE(board->networkViewHidden());
    EXPECT_TRUE(board->header().isRefreshing());
    backend.releaseLists();
    // The answer was code 9, not a page, so the network state comes back.
    finishLists(2);
    EXPECT_FALSE(board->networkViewHidden());
    EXPECT_TRUE(board->emptyViewHidden());

    gesture("retry");
    finishLists(3);
    EXPECT_EQ(board->completeArray().size(), 8u);
    EXPECT_TRUE(board->networkViewHidden());
    // Once tasks are listed, neither the network state nor the empty state shows.
    EXPECT_TRUE(board->emptyViewHidden());

    gesture("refresh");  // fails: the eight stay, with the toast
    finishLists(4);
    EXPECT_EQ(board->completeArray().size(), 8u);
    EXPECT_TRUE(board->networkViewHidden());
    EXPECT_TRUE(board->emptyViewHidden());
    gesture("retry");  // not shown: does nothing
    // Four queries were sent in all; the last Retry, made while the network state was hidden, sent
    // none.
    EXPECT_EQ(backend.listQueries().size(), 4u);
}

// Without a connection the network state says so; an empty page from the server is the empty state.
TEST_F(BoardTest, WithoutAConnectionTheNetworkStateSaysSo) {
    showBoard();
    // No page was queued, so the Board starts in the empty state.
    ASSERT_FALSE(board->emptyViewHidden());
    // The failure is handed in directly with the not-connected error code, which picks the
    // connection texts below.
    board->handleListFailure(LXSessionError{platform::url_error::kNotConnectedToInternet, "offline", ""});
    EXPECT_TRUE(board->emptyViewHidden());
    EXPECT_FALSE(board->networkViewHidden());
    EXPECT_EQ(board->viewState()["network"]["title"], "No Internet Connection");
    EXPECT_EQ(board->viewState()["network"]["message"],
              "Please check your connection and try again. If the issue persists, please restart the app.");
    gesture("retry");
    finishLists(3);  // the failure handled above counts as one
    // The Retry's answer is an empty page, so the empty state shows this time and the network
    // state does not.
    EXPECT_FALSE(board->emptyViewHidden());
    EXPECT_TRUE(board->networkViewHidden());
}

// The fixed fault: a refresh while a load-more request is outstanding is remembered; the outstanding
// page is appended, and then the first page is asked for and replaces the lists.
TEST_F(BoardTest, RefreshDuringLoadMoreRunsWhenThatRequestEnds) {
    // The three pages serve the first show, the load-more and the refresh that follows it.
    backend.queueList(listAnswer(boardPage("old", 100)));
    backend.queueList(listAnswer(boardPage("next", 100)));
    backend.queueList(listAnswer(boardPage("new", 5)));
    showBoard();
    // Holding answers keeps the load-more in flight while the pull happens.
    backend.holdLists();

    gesture("loadMore");
    ASSERT_EQ(backend.listQueries().size(), 2u);
    EXPECT_TRUE(board->isLoading());
    EXPECT_TRUE(board->footer().isRefreshing());

    // A pull of 80 passes the threshold, so the header offers to refresh.
    gesture("pull", {{"distance", 80}});
    EXPECT_EQ(board->header().stateText(), "Release to refresh");
    gesture("release");
    EXPECT_TRUE(board->header().isRefreshing());
    EXPECT_EQ(board->header().stateText(), "Refreshing");
    // The refresh is remembered but not sent while the load-more is running.
    EXPECT_TRUE(board->refreshPending());
    EXPECT_EQ(backend.listQueries().size(), 2u);  // nothing new while the page loads

    backend.releaseLists();
    // Releasing handles the load-more page, which is appended with cursor old99; then the refresh
    // is sent without a cursor. That makes three handled lists.
    finishLists(3);
    const auto queries = backend.listQueries();
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(param(queries[1], "cursor"), "old99");
    EXPECT_EQ(param(queries[2], "cursor"), "<absent>");
    // The refresh replaces all 200 listed tasks with the five new ones.
    EXPECT_EQ(ids(board->completeArray()),
              (std::vector<std::string>{"new0", "new1", "new2", "new3", "new4"}));
    EXPECT_EQ(board->lastID(), "new4");
    EXPECT_FALSE(board->refreshPending());
    EXPECT_FALSE(board->header().isRefreshing());
    EXPECT_FALSE(board->footer().isRefreshing());
    // The refresh page holds 5 tasks, fewer than 100, so the footer hides.
    EXPECT_TRUE(board->footer().isHidden());
}

// A load-more while a refresh is outstanding sends nothing; the refresh ends both controls.
TEST_F(BoardTest, LoadMoreDuringRefreshSendsNothing) {
    backend.queueList(listAnswer(boardPage("a", 100)));
    backend.queueList(listAnswer(boardPage("b", 100)));
    showBoard();
    backend.holdLists();
    // The refresh is held in flight.
    gesture("refresh");
    ASSERT_EQ(backend.listQueries().size(), 2u);
    // The footer shows it is loading even though no request goes out.
    gesture("loadMore");
    EXPECT_TRUE(board->footer().isRefreshing());
    backend.releaseLists();
    finishLists(2);
    platform.mainQueue->runUntilIdle();
    // Only two queries were sent: the load-more never went out, and the refresh's end stopped the
    // footer too.
    EXPECT_EQ(backend.listQueries().size(), 2u);
    EXPECT_FALSE(board->footer().isRefreshing());
    // The lists hold the refresh's page.
    EXPECT_EQ(board->completeArray().front().processID, "b0");
}

TEST_F(BoardTest, PullShowsTheHeaderTextsAndAShortPullDoesNothing) {
    showBoard();
    EXPECT_EQ(board->header().stateText(), "Pull down to refresh");
    EXPECT_EQ(board->viewState()["header"]["lastUpdatedTimeHidden"], true);
    // A pull of 20 stays idle, and releasing it sends nothing.
    gesture("pull", {{"distance", 20}});
    EXPECT_EQ(board->header().state(), LXRefreshState::idle);
    gesture("release");
    EXPECT_EQ(backend.listQueries().size(), 1u);
    // The threshold lies between 30 and 60: 60 moves to pulling and 30 goes back to idle.
    gesture("pull", {{"distance", 60}});
    EXPECT_EQ(board->header().state(), LXRefreshState::pulling);
    gesture("pull", {{"distance", 30}});
    EXPECT_EQ(board->header().state(), LXRefreshState::idle);
    gesture("pull", {{"distance", 60}});
    // Releasing at 60 refreshes, which sends the second query.
    gesture("release");
    finishLists(2);
    EXPECT_EQ(backend.listQueries().size(), 2u);
}

// A new task refreshes the Board from the first page, also while another tab is shown.
TEST_F(BoardTest, TheChangeNotificationRefreshesWhileTheTabIsNotShown) {
    backend.queueList(listAnswer(boardPage("a", 100)));
    backend.queueList(listAnswer(boardPage("b", 100)));
    backend.queueList(listAnswer({boardTask("fresh", "IN_QUEUE")}));
    showBoard();
    gesture("loadMore");
    finishLists(2);
    // After the load-more, 200 tasks are listed, so the refresh has plenty to replace.
    ASSERT_EQ(board->completeArray().size(), 200u);

    // Selecting tab 0 hides the Board, yet it still listens for the notification.
    tabs->select(0);
    EXPECT_FALSE(board->isVisible());
    platform.services.notificationCenter->post(kLXBoardChangeNotification);
    finishLists(3);
    // The notification asks for the first page, without a cursor, and its answer replaces both
    // lists.
    EXPECT_EQ(param(backend.listQueries()[2], "cursor"), "<absent>");
    EXPECT_EQ(ids(board->noSuccessedArray()), std::vector<std::string>{"fresh"});
    EXPECT_TRUE(board->completeArray().empty());
}

// A new task announced while a refresh is on its way is listed: one more refresh follows it.
TEST_F(BoardTest, TheChangeNotificationDuringARefreshRefreshesAgain) {
    backend.queueList(listAnswer(boardPage("a", 3)));
    backend.queueList(listAnswer(boardPage("a", 3)));
    backend.queueList(listAnswer({boardTask("fresh", "IN_QUEUE")}));
    showBoard();
    // The refresh is held in flight when the notification arrives.
    backend.holdLists();
    gesture("refresh");
    ASSERT_EQ(backend.listQueries().size(), 2u);
    platform.services.notificationCenter->post(kLXBoardChangeNotification);
    platform.mainQueue->runUntilIdle();
    // The notification only marks that another refresh is needed.
    EXPECT_EQ(backend.listQueries().size(), 2u);  // nothing new while the refresh loads

    backend.releaseLists();
    // The held refresh and then the second refresh give three handled lists; the second, sent
    // without a cursor, lists the new task.
    finishLists(3);
    const auto queries = backend.listQueries();
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(param(queries[2], "cursor"), "<absent>");
    EXPECT_EQ(ids(board->noSuccessedArray()), std::vector<std::string>{"fresh"});
    EXPECT_FALSE(board->header().isRefreshing());
}

// A running task listed is followed until it ends: the Board then refreshes and lists it finished,
// and the user is told. Nothing is asked for it afterwards.
TEST_F(BoardTest, ARunningTaskIsFollowedUntilItEndsAndThenTheBoardRefreshes) {
    using namespace std::chrono_literals;
    // The first list has "run" running. The second, used by the refresh after it ends, lists it as
    // finished. Status answers are used in order: PROCESSING, then SUCCEEDED.
    backend.queueList(listAnswer({boardTask("run", "PROCESSING"), boardTask("done")}));
    backend.queueList(listAnswer({boardTask("run"), boardTask("done")}));
    backend.queueStatus("PROCESSING");
    backend.queueStatus("SUCCEEDED");
    showBoard();
    // Only running tasks are followed.
    EXPECT_TRUE(LXCreationTracker::shareInstance().isFollowing("run"));
    EXPECT_FALSE(LXCreationTracker::shareInstance().isFollowing("done"));

    // settle runs the queue and confirms no session task is still open, so the counts below are
    // final.
    const auto settle = [&] {
        platform.mainQueue->runUntilIdle();
        ASSERT_EQ(LXSessionManager::shareInstance().tasksInFlight(), 0u);
    };
    // After 5 seconds one status query is sent for "run" and answered PROCESSING.
    platform.mainQueue->advance(5s);
    settle();
    EXPECT_EQ(backend.statusQueries(), std::vector<std::string>{"run"});
    EXPECT_EQ(backend.listQueries().size(), 1u);  // still running: nothing to refresh

    // After 5 more seconds the status reads SUCCEEDED, which starts a refresh from the first page.
    platform.mainQueue->advance(5s);
    finishLists(2);
    EXPECT_EQ(param(backend.listQueries()[1], "cursor"), "<absent>");
    EXPECT_TRUE(board->noSuccessedArray().empty());
    EXPECT_EQ(ids(board->completeArray()), (std::vector<std::string>{"run", "done"}));
    // One local notification is posted, with the ready message as its title and the task's title
    // as its body.
    ASSERT_EQ(platform.userNotifications->posted.size(), 1u);
    EXPECT_EQ(platform.userNotifications->posted[0].notification.title, "Your AI photo is ready!");
    EXPECT_EQ(platform.userNotifications->posted[0].notification.body, "Task run");

    // After 15 more seconds no further status or list query has been sent, since nothing is
    // followed any more.
    platform.mainQueue->advance(15s);
    settle();
    EXPECT_EQ(backend.statusQueries().size(), 2u);
    EXPECT_EQ(backend.listQueries().size(), 2u);
}

// A screen that is gone ignores the answer on its way, and stops observing.
TEST_F(BoardTest, AnAnswerAfterTheScreenIsGoneIsIgnored) {
    backend.queueList(listAnswer(boardPage("a", 1)));
    // The first list answer is held, so it arrives after the screen is gone.
    backend.holdLists();
    showBoard(false);
    ASSERT_EQ(backend.listQueries().size(), 1u);
    // The weak pointer shows whether the Board was destroyed.
    std::weak_ptr<LXBoardViewController> weak = board;
    // The tab bar, the navigation and the test's own pointer each hold the Board, so all three are
    // dropped, and the window's root is replaced as well.
    tabs.reset();
    nav.reset();
    board.reset();
    window->setRootScreen(std::make_shared<BoardTestHome>());
    platform.mainQueue->runUntilIdle();
    // The Board is gone while its request is still held.
    EXPECT_TRUE(weak.expired());
    // releaseLists returns how many held answers it let go: one.
    EXPECT_EQ(backend.releaseLists(), 1u);
    platform.mainQueue->runUntilIdle();
    // The answer reached no screen and left no session task open.
    EXPECT_EQ(LXSessionManager::shareInstance().tasksInFlight(), 0u);
    platform.services.notificationCenter->post(kLXBoardChangeNotification);
    platform.mainQueue->runUntilIdle();
    // The notification sends no list query, so the destroyed Board no longer observes it.
    EXPECT_EQ(backend.listQueries().size(), 1u);
}

}  // namespace
}  // namespace pictavo::testing
