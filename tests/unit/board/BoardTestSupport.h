#pragma once

// The Board's tests: the scripted loader answering the list requests with the bodies the test
// queues (held until released while the test holds them), the deletions, the sticker status
// requests and the covers; a bundle whose "BoardList" address is the scripted service's; and the
// Board as the second tab of a tab bar, inside its navigation stack, on a window.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Board/LXBoardViewController.h"
#include "Platform/ImageLoader.h"
#include "Platform/testing/ScriptedUrlLoader.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/RecordedRequests.h"

namespace pictavo::testing {

using platform::testing::ScriptedAnswer;
using platform::testing::ScriptedUrlLoader;

inline constexpr const char* kBoardHost = "http://board.test";
inline constexpr const char* kBoardPath = "/interaiimg/api/homepage/img/boards";
inline constexpr const char* kBoardStatusPath = "/status/sticker/";

// The services the Board talks to, as the scripted loader answers them.
class BoardBackend {
  public:
    struct Answer {
        int status = 200;
        std::string body = R"({"code":0,"data":[]})";
    };

    explicit BoardBackend(std::shared_ptr<ScriptedUrlLoader> loader) : loader_(std::move(loader)) { reset(); }

    // Forgets the script and what was asked; what is held is answered.
    void reset() {
        loader_->releaseHeld();
        loader_->forgetAnswers();
        loader_->clearRequests();
        loader_->answer(kBoardPath, respond(Answer{}));
        answerDelete(Answer{200, R"({"code":0,"message":"success","data":{}})"});
        loader_->answer(std::string(kBoardStatusPath) + "*", statusAnswer("PROCESSING"));
        loader_->answer("/img/*", ScriptedAnswer::respond(404, "", ""));
    }

    std::string url(const std::string& path) const { return kBoardHost + path; }

    // The answers of the next list requests, in order; then the default (an empty first page).
    void queueList(const Answer& answer) { loader_->answerNext(kBoardPath, respond(answer)); }
    void queueList(const nlohmann::json& body) { queueList(Answer{200, body.dump()}); }
    void answerDelete(const Answer& answer) {
        loader_->answer(std::string(kBoardPath) + "/*", respond(answer));
    }
    // List requests from now on wait until released.
    void holdLists() { loader_->holdAt(kBoardPath); }
    std::size_t releaseLists() { return loader_->releaseAt(kBoardPath); }

    // The query fields of the list requests, in order.
    std::vector<httplib::Params> listQueries() const {
        std::vector<httplib::Params> queries;
        for (const auto& request : loader_->requestsTo(kBoardPath)) {
            queries.push_back(requestFields(request));
        }
        return queries;
    }
    // The deletions: the task identifier in the path, and the query fields.
    std::vector<std::pair<std::string, httplib::Params>> deletes() const {
        std::vector<std::pair<std::string, httplib::Params>> found;
        for (const auto& recorded : under(std::string(kBoardPath) + "/")) {
            EXPECT_EQ(recorded.request.method, "DELETE");
            found.emplace_back(recorded.path().substr(std::string(kBoardPath).size() + 1),
                               requestFields(recorded.request));
        }
        return found;
    }
    // The statuses the next sticker status requests answer, in order; then "PROCESSING".
    void queueStatus(const std::string& status) {
        loader_->answerNext(std::string(kBoardStatusPath) + "*", statusAnswer(status));
    }
    // The task identifiers of the sticker status requests sent.
    std::vector<std::string> statusQueries() const {
        std::vector<std::string> ids;
        for (const auto& recorded : under(kBoardStatusPath)) {
            ids.push_back(recorded.path().substr(std::string(kBoardStatusPath).size()));
        }
        return ids;
    }
    std::size_t pictureRequests() const { return under("/img/").size(); }
    void addPicture(const std::string& name, std::string bytes) {
        loader_->answer("/img/" + name, ScriptedAnswer::respond(200, std::move(bytes), "image/jpeg"));
    }

  private:
    static ScriptedAnswer respond(const Answer& answer) {
        return ScriptedAnswer::respond(answer.status, answer.body);
    }
    static ScriptedAnswer statusAnswer(const std::string& status) {
        return ScriptedAnswer::json({{"code", 0}, {"data", {{"processStatus", status}}}});
    }
    std::vector<ScriptedUrlLoader::Recorded> under(const std::string& prefix) const {
        std::vector<ScriptedUrlLoader::Recorded> found;
        for (auto& recorded : loader_->requests()) {
            if (recorded.path().rfind(prefix, 0) == 0) {
                found.push_back(std::move(recorded));
            }
        }
        return found;
    }

    std::shared_ptr<ScriptedUrlLoader> loader_;
};

// A screen standing in for the home catalogue in the first tab.
class BoardTestHome : public LXBaseViewController {
  public:
    std::string viewName() const override { return "Home"; }
};

// One list element; `status` and `category` are wire names.
inline nlohmann::json boardTask(const std::string& id, const std::string& status = "SUCCEEDED",
                                const std::string& category = "AI_STICKER") {
    return {{"processId", id},
            {"tagId", "tag-" + id},
            {"category", category},
            {"processStatus", status},
            {"title", "Task " + id}};
}

// `count` finished tasks named "<prefix><i>".
inline nlohmann::json boardPage(const std::string& prefix, int count) {
    auto data = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        data.push_back(boardTask(prefix + std::to_string(i)));
    }
    return data;
}

inline nlohmann::json listAnswer(nlohmann::json data) {
    return {{"code", 0}, {"message", "success"}, {"data", std::move(data)}};
}

class BoardTest : public AppTest {
  protected:
    // A copy of the shipped resources whose "BoardList" and sticker status addresses are the
    // scripted service's.
    static void SetUpTestSuite() {
        bundle.make("board")
            ->route("BoardList", std::string(kBoardHost) + kBoardPath)
            .route("StickerGenerateStatus", std::string(kBoardHost) + kBoardStatusPath);
    }
    static void TearDownTestSuite() { bundle.destroy(); }

    BoardTest() : AppTest(*bundle) {
        platform.services.urlLoader = loader;
        platform.install();
        window = platform::ui::Window::create(platform.mainQueue, {390, 844}, {47, 0, 34, 0});
    }
    ~BoardTest() override {
        loader->releaseHeld();
        board.reset();
        nav.reset();
        tabs.reset();
        window.reset();
        platform.mainQueue->runUntilIdle();
        platform.services.backgroundQueue->drain();
    }

    // The tab bar with the Board second; selecting it loads the Board, which asks for the first page.
    void showBoard(bool answerFirstPage = true) {
        board = std::make_shared<LXBoardViewController>();
        nav = LXBaseNavigationController::withRoot(board, true);
        tabs = std::make_shared<platform::ui::TabContainer>();
        tabs->setScreens({LXBaseNavigationController::withRoot(std::make_shared<BoardTestHome>(), true), nav},
                         {{"Home", "", "", 0}, {"Board", "", "", 0}});
        window->setRootScreen(tabs);
        window->makeKeyAndVisible();
        tabs->select(1);
        if (answerFirstPage) {
            finishLists(1);
        } else {
            platform.mainQueue->runUntilIdle();
        }
    }
    // Runs the main queue until nothing is left: `count` list requests have then been answered.
    void finishLists(int count) {
        platform.mainQueue->runUntilIdle();
        ASSERT_GE(board->listRequestsFinished(), count)
            << "list requests finished: " << board->listRequestsFinished();
    }
    void gesture(const std::string& action, const nlohmann::json& args = nlohmann::json::object()) {
        window->dispatchGesture(board->screenId(), action, args);
        platform.mainQueue->runUntilIdle();
    }
    static std::vector<std::string> ids(const std::vector<LXBoardModel>& list) {
        std::vector<std::string> out;
        for (const auto& model : list) {
            out.push_back(model.processID);
        }
        return out;
    }
    static std::string param(const httplib::Params& params, const std::string& key) {
        const auto it = params.find(key);
        return it == params.end() ? "<absent>" : it->second;
    }

    inline static SuiteShared<TestBundle> bundle;
    std::shared_ptr<ScriptedUrlLoader> loader = std::make_shared<ScriptedUrlLoader>();
    BoardBackend backend{loader};
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::TabContainer> tabs;
    std::shared_ptr<LXBaseNavigationController> nav;
    std::shared_ptr<LXBoardViewController> board;
};

}  // namespace pictavo::testing
