#pragma once

// The home catalogue's tests: a loopback server that answers the home request with the body the
// test sets and serves cover pictures, a bundle whose "HomeTagList" address points at it, and the
// screen on a window inside its navigation stack.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Design/LXDesignViewController.h"
#include "Platform/ImageLoader.h"
#include "Platform/ui/Window.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/LoopbackHttpServer.h"

namespace pictavo::testing {

inline constexpr const char* kHomePath = "/interaiimg/api/homepage/img/tags";

class CatalogueServer {
  public:
    struct Answer {
        int status = 200;
        std::string body = R"({"code":0,"data":{}})";
    };

    void start() {
        server_.Get(kHomePath, [this](const httplib::Request& req, httplib::Response& res) {
            Answer answer;
            {
                std::unique_lock lock(mutex_);
                homeQueries_.push_back(req.params);
                answer = homeAnswer_;
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !holdHome_; });
            }
            res.status = answer.status;
            res.set_content(answer.body, "application/json");
        });
        server_.Get(R"(/img/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            std::unique_lock lock(mutex_);
            requested_.push_back(name);
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(20), [&] { return held_.count(name) == 0; });
            served_.push_back(name);
            changed_.notify_all();
            const auto it = pictures_.find(name);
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
            holdHome_ = false;
            held_.clear();
            changed_.notify_all();
        }
        http_.stop();
    }
    void reset() {
        std::lock_guard lock(mutex_);
        homeAnswer_ = {};
        homeQueries_.clear();
        holdHome_ = false;
        held_.clear();
        pictures_.clear();
        served_.clear();
        requested_.clear();
        changed_.notify_all();
    }

    std::string url(const std::string& path) const { return http_.url(path); }

    void answerHome(Answer answer) {
        std::lock_guard lock(mutex_);
        homeAnswer_ = std::move(answer);
    }
    void answerHome(const nlohmann::json& body) { answerHome(Answer{200, body.dump()}); }
    // Home requests wait until released.
    void holdHome(bool hold) {
        std::lock_guard lock(mutex_);
        holdHome_ = hold;
        changed_.notify_all();
    }
    std::vector<httplib::Params> homeQueries() const {
        std::lock_guard lock(mutex_);
        return homeQueries_;
    }

    void addPicture(const std::string& name, std::string bytes) {
        std::lock_guard lock(mutex_);
        pictures_[name] = std::move(bytes);
    }
    // Requests for the picture `name` wait until released.
    void holdPicture(const std::string& name, bool hold) {
        std::lock_guard lock(mutex_);
        if (hold) {
            held_.insert(name);
        } else {
            held_.erase(name);
        }
        changed_.notify_all();
    }

    // Waits (bounded) until `count` home requests have arrived.
    bool waitForHomeQueries(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return homeQueries_.size() >= count; });
    }
    // Waits (bounded) until the picture `name` has been asked for / answered.
    bool waitForPicture(const std::string& name, bool answered) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            const auto& names = answered ? served_ : requested_;
            return std::find(names.begin(), names.end(), name) != names.end();
        });
    }
    // Names of the pictures asked for / answered so far, in order.
    std::vector<std::string> requestedPictures() const {
        std::lock_guard lock(mutex_);
        return requested_;
    }
    std::vector<std::string> servedPictures() const {
        std::lock_guard lock(mutex_);
        return served_;
    }

  private:
    lumora_testing::LoopbackHttpServer http_;
    httplib::Server& server_ = http_.routes();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Answer homeAnswer_;
    std::vector<httplib::Params> homeQueries_;
    bool holdHome_ = false;
    std::set<std::string> held_;
    std::map<std::string, std::string> pictures_;
    std::vector<std::string> served_;
    std::vector<std::string> requested_;
};

class DesignTest : public AppTest {
  protected:
    // The server, and a copy of the shipped resources whose only address, "HomeTagList", points
    // at it.
    static void SetUpTestSuite() {
        server.make()->start();
        bundle.make("design")->withoutShippedAddresses().route("HomeTagList", server->url(kHomePath));
    }
    static void TearDownTestSuite() {
        bundle.destroy();
        server->stop();
        server.destroy();
    }

    DesignTest() : AppTest(*bundle) {
        server->reset();
        window = platform::ui::Window::create(platform.mainQueue, {390, 844}, {47, 0, 34, 0});
    }
    ~DesignTest() override {
        design.reset();
        nav.reset();
        window.reset();
        // Let the requests still running end before the services go.
        platform.mainQueue->runUntil([] { return LXSessionManager::shareInstance().tasksInFlight() == 0; });
        platform.services.backgroundQueue->drain();
    }

    // Puts a new home screen on the window (which loads it and sends the home request) and waits
    // for the answer to be handled.
    void showDesign() {
        design = std::make_shared<LXDesignViewController>();
        nav = LXBaseNavigationController::withRoot(design, true);
        window->setRootScreen(nav);
        window->makeKeyAndVisible();
        waitForAnswers(1);
    }
    void waitForAnswers(int count) {
        ASSERT_TRUE(platform.mainQueue->runUntil([&] { return design->homeRequestsFinished() >= count; }));
        platform.mainQueue->runUntilIdle();
    }
    void gesture(const std::string& action, const nlohmann::json& args = nlohmann::json::object()) {
        window->dispatchGesture(design->screenId(), action, args);
    }

    inline static SuiteShared<CatalogueServer> server;
    inline static SuiteShared<TestBundle> bundle;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<LXBaseNavigationController> nav;
    std::shared_ptr<LXDesignViewController> design;
};

// A tag with `count` templates named "<tag>-<i>".
inline nlohmann::json tagJson(const std::string& id, int count, const std::string& avatarBase = "") {
    auto models = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        nlohmann::json model = {{"modelId", id + "-" + std::to_string(i)},
                                {"modelName", "Template " + id + "-" + std::to_string(i)},
                                {"category", "AI_STICKER"}};
        if (!avatarBase.empty()) {
            model["modelAvatar"] = avatarBase;
        }
        models.push_back(model);
    }
    return {{"tagId", id}, {"tagName", "Tag " + id}, {"imgModels", models}};
}

inline nlohmann::json envelope(nlohmann::json data) {
    return {{"code", 0}, {"data", std::move(data)}};
}

}  // namespace pictavo::testing
