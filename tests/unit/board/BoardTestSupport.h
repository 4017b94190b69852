#pragma once

// The Board's tests: a loopback server that answers the list request with the bodies the test
// queues (each request may be held until released), answers deletions and serves covers; a bundle
// whose "BoardList" address points at it; and the Board as the second tab of a tab bar, inside its
// navigation stack, on a window.

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Board/LXBoardViewController.h"
#include "Platform/ImageLoader.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/LoopbackHttpServer.h"

namespace pictavo::testing {

inline constexpr const char* kBoardPath = "/interaiimg/api/homepage/img/boards";

class BoardServer {
  public:
    struct Answer {
        int status = 200;
        std::string body = R"({"code":0,"data":[]})";
    };

    void start() {
        server_.Get(kBoardPath, [this](const httplib::Request& req, httplib::Response& res) {
            Answer answer;
            {
                std::unique_lock lock(mutex_);
                listQueries_.push_back(req.params);
                const std::size_t number = listQueries_.size();
                if (!listAnswers_.empty()) {
                    answer = listAnswers_.front();
                    listAnswers_.pop_front();
                }
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_ >= number; });
            }
            res.status = answer.status;
            res.set_content(answer.body, "application/json");
        });
        server_.Delete(R"(/interaiimg/api/homepage/img/boards/([^/]+))",
                       [this](const httplib::Request& req, httplib::Response& res) {
                           std::lock_guard lock(mutex_);
                           deletes_.push_back({req.matches[1], req.params});
                           res.status = deleteAnswer_.status;
                           res.set_content(deleteAnswer_.body, "application/json");
                           changed_.notify_all();
                       });
        server_.Get(R"(/status/sticker/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            statusQueries_.push_back(req.matches[1]);
            std::string status = "PROCESSING";
            if (!statuses_.empty()) {
                status = statuses_.front();
                statuses_.pop_front();
            }
            res.set_content(nlohmann::json{{"code", 0}, {"data", {{"processStatus", status}}}}.dump(),
                            "application/json");
            changed_.notify_all();
        });
        server_.Get(R"(/img/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++pictureRequests_;
            changed_.notify_all();
            const auto it = pictures_.find(req.matches[1]);
            if (it == pictures_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "image/jpeg");
        });
        http_.start();
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            released_ = static_cast<std::size_t>(-1);
            changed_.notify_all();
        }
        http_.stop();
    }
    void reset() {
        std::lock_guard lock(mutex_);
        listAnswers_.clear();
        listQueries_.clear();
        deletes_.clear();
        deleteAnswer_ = Answer{200, R"({"code":0,"message":"success","data":{}})"};
        released_ = static_cast<std::size_t>(-1);
        pictures_.clear();
        pictureRequests_ = 0;
        statuses_.clear();
        statusQueries_.clear();
        changed_.notify_all();
    }

    std::string url(const std::string& path) const { return http_.url(path); }

    // The answers of the next list requests, in order; then the default (an empty first page).
    void queueList(Answer answer) {
        std::lock_guard lock(mutex_);
        listAnswers_.push_back(std::move(answer));
    }
    void queueList(const nlohmann::json& body) { queueList(Answer{200, body.dump()}); }
    void answerDelete(Answer answer) {
        std::lock_guard lock(mutex_);
        deleteAnswer_ = std::move(answer);
    }
    // List requests after the first `count` wait until released.
    void holdListAfter(std::size_t count) {
        std::lock_guard lock(mutex_);
        released_ = count;
        changed_.notify_all();
    }
    void releaseList() { holdListAfter(static_cast<std::size_t>(-1)); }

    std::vector<httplib::Params> listQueries() const {
        std::lock_guard lock(mutex_);
        return listQueries_;
    }
    bool waitForListQueries(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return listQueries_.size() >= count; });
    }
    std::vector<std::pair<std::string, httplib::Params>> deletes() const {
        std::lock_guard lock(mutex_);
        return deletes_;
    }
    // The statuses the next sticker status requests answer, in order; then "PROCESSING".
    void queueStatus(std::string status) {
        std::lock_guard lock(mutex_);
        statuses_.push_back(std::move(status));
    }
    // The task identifiers of the sticker status requests received.
    std::vector<std::string> statusQueries() const {
        std::lock_guard lock(mutex_);
        return statusQueries_;
    }
    std::size_t pictureRequests() const {
        std::lock_guard lock(mutex_);
        return pictureRequests_;
    }
    void addPicture(const std::string& name, std::string bytes) {
        std::lock_guard lock(mutex_);
        pictures_[name] = std::move(bytes);
    }

  private:
    lumora_testing::LoopbackHttpServer http_;
    httplib::Server& server_ = http_.routes();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Answer> listAnswers_;
    std::vector<httplib::Params> listQueries_;
    std::vector<std::pair<std::string, httplib::Params>> deletes_;
    Answer deleteAnswer_;
    std::size_t released_ = static_cast<std::size_t>(-1);
    std::map<std::string, std::string> pictures_;
    std::size_t pictureRequests_ = 0;
    std::deque<std::string> statuses_;
    std::vector<std::string> statusQueries_;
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
    // The server, and a copy of the shipped resources whose "BoardList" and sticker status
    // addresses point at it.
    static void SetUpTestSuite() {
        server.make()->start();
        const std::string boardUrl = server->url(kBoardPath);
        bundle.make("board")
            ->route("BoardList", boardUrl)
            .route("StickerGenerateStatus",
                   boardUrl.substr(0, boardUrl.find(kBoardPath)) + "/status/sticker/");
    }
    static void TearDownTestSuite() {
        bundle.destroy();
        server->stop();
        server.destroy();
    }

    BoardTest() : AppTest(*bundle) {
        server->reset();
        window = platform::ui::Window::create(platform.mainQueue, {390, 844}, {47, 0, 34, 0});
    }
    ~BoardTest() override {
        server->releaseList();
        board.reset();
        nav.reset();
        tabs.reset();
        window.reset();
        platform.mainQueue->runUntil([] { return LXSessionManager::shareInstance().tasksInFlight() == 0; });
        platform.services.backgroundQueue->drain();
    }

    // The tab bar with the Board second; selecting it loads the Board, which asks for the first page.
    void showBoard(bool waitForFirstPage = true) {
        board = std::make_shared<LXBoardViewController>();
        nav = LXBaseNavigationController::withRoot(board, true);
        tabs = std::make_shared<platform::ui::TabContainer>();
        tabs->setScreens({LXBaseNavigationController::withRoot(std::make_shared<BoardTestHome>(), true), nav},
                         {{"Home", "", "", 0}, {"Board", "", "", 0}});
        window->setRootScreen(tabs);
        window->makeKeyAndVisible();
        tabs->select(1);
        if (waitForFirstPage) {
            waitForLists(1);
        }
    }
    void waitForLists(int count) {
        ASSERT_TRUE(platform.mainQueue->runUntil([&] { return board->listRequestsFinished() >= count; }))
            << "list requests finished: " << board->listRequestsFinished();
        platform.mainQueue->runUntilIdle();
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

    inline static SuiteShared<BoardServer> server;
    inline static SuiteShared<TestBundle> bundle;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::TabContainer> tabs;
    std::shared_ptr<LXBaseNavigationController> nav;
    std::shared_ptr<LXBoardViewController> board;
};

}  // namespace pictavo::testing
