#pragma once

// The creation flow's tests: a loopback creation server that records every request as it arrived
// and answers each path from a script, a bundle whose addresses all point at it, and a window whose
// navigation stack has a stand-in for the home screen at its root.

#include <gtest/gtest.h>
#include <httplib.h>
#include <strings.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Template/Baby/LXBabyViewController.h"
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"
#include "Pictavo/Class/Template/Hug/LXHugViewController.h"
#include "Pictavo/Class/Template/Process/LXTemplateProcessViewController.h"
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"
#include "Platform/ImageLoader.h"
#include "Platform/ui/Window.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/unit/template/TemplateTestSupport.h"

namespace pictavo::testing {

inline constexpr const char* kTokenPath = "/interaiimg/api/filepicker/token";
inline constexpr const char* kUploadPath = "/ai-home/file/new";
inline constexpr const char* kStickerGeneratePath = "/interaiimg/api/sticker/generate";
inline constexpr const char* kHugGeneratePath = "/interaiimg/api/hug/generate";
inline constexpr const char* kBabyGeneratePath = "/interaiimg/api/baby/generate";
inline constexpr const char* kBatchGeneratePath = "/interaiimg/api/baby/batch-generate-age";
inline constexpr const char* kStickerStatusPath = "/interaiimg/api/sticker/status/";
inline constexpr const char* kHugStatusPath = "/interaiimg/api/hug/status/";
inline constexpr const char* kBabyStatusPath = "/interaiimg/api/baby/status/";
inline constexpr const char* kBatchStatusPath = "/interaiimg/api/baby/batch-status/";

// One request as the server received it.
struct Received {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body;
    httplib::Params params;
    httplib::MultipartFormDataMap files;  // multipart parts by name, in arrival order
    std::string header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (strcasecmp(key.c_str(), name.c_str()) == 0) {
                return value;
            }
        }
        return "";
    }
};

class CreationServer {
  public:
    struct Answer {
        int status = 200;
        std::string body = R"({"code":0,"data":{}})";
        std::string contentType = "application/json";
        bool hold = false;  // waits until release()
    };

    void start() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            Answer answer;
            {
                std::unique_lock lock(mutex_);
                Received r{req.method, req.path, {}, req.body, req.params, req.files};
                for (const auto& [k, v] : req.headers) {
                    r.headers.emplace(k, v);
                }
                received_.push_back(std::move(r));
                answer = nextAnswer(req.path);
                changed_.notify_all();
                if (answer.hold) {
                    const auto generation = releases_;
                    changed_.wait_for(lock, std::chrono::seconds(20),
                                      [&] { return releases_ != generation; });
                }
            }
            res.status = answer.status;
            res.set_content(answer.body, answer.contentType);
        };
        // Connections kept alive by the client do not hold up the end of the program.
        server_.set_keep_alive_timeout(1);
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        http_.start();
    }
    void stop() {
        release();
        http_.stop();
    }
    void reset() {
        std::lock_guard lock(mutex_);
        received_.clear();
        scripts_.clear();
        defaults_.clear();
        ++releases_;
        changed_.notify_all();
    }
    std::string base() const { return http_.url(""); }
    std::string url(const std::string& path) const { return http_.url(path); }

    // The next answers to requests whose path starts with `prefix`, in order; after them `fallback`.
    void script(const std::string& prefix, std::vector<Answer> answers) {
        std::lock_guard lock(mutex_);
        auto& queue = scripts_[prefix];
        for (auto& a : answers) {
            queue.push_back(std::move(a));
        }
    }
    void answerAlways(const std::string& prefix, Answer answer) {
        std::lock_guard lock(mutex_);
        defaults_[prefix] = std::move(answer);
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++releases_;
        changed_.notify_all();
    }
    std::vector<Received> received(const std::string& prefix = "") const {
        std::lock_guard lock(mutex_);
        std::vector<Received> found;
        for (const auto& r : received_) {
            if (r.path.rfind(prefix, 0) == 0) {
                found.push_back(r);
            }
        }
        return found;
    }
    bool waitFor(const std::string& prefix, std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            std::size_t n = 0;
            for (const auto& r : received_) {
                n += r.path.rfind(prefix, 0) == 0 ? 1 : 0;
            }
            return n >= count;
        });
    }

  private:
    Answer nextAnswer(const std::string& path) {
        for (auto& [prefix, queue] : scripts_) {
            if (path.rfind(prefix, 0) == 0 && !queue.empty()) {
                auto answer = queue.front();
                queue.pop_front();
                return answer;
            }
        }
        for (const auto& [prefix, answer] : defaults_) {
            if (path.rfind(prefix, 0) == 0) {
                return answer;
            }
        }
        return {};
    }

    lumora_testing::LoopbackHttpServer http_;
    httplib::Server& server_ = http_.routes();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    std::map<std::string, std::deque<Answer>> scripts_;
    std::map<std::string, Answer> defaults_;
    std::uint64_t releases_ = 0;
};

inline CreationServer::Answer jsonAnswer(const nlohmann::json& body, int status = 200) {
    return {status, body.dump()};
}
inline CreationServer::Answer ok(nlohmann::json data) {
    return jsonAnswer({{"code", 0}, {"data", std::move(data)}});
}
inline CreationServer::Answer statusAnswer(const std::string& status) {
    return ok({{"processStatus", status}});
}

inline LXSubModel templateOf(LXServerTemplateActionType kind, nlohmann::json params = nullptr) {
    LXSubModel model;
    model.modelID = "m-1";
    model.category = kind;
    if (params.is_object()) {
        model.params = std::move(params);
    }
    return model;
}

// One loopback creation server and a bundle whose addresses all point at it, for the whole
// executable, made on first use; the bundle is removed at exit.
struct SharedCreationServer {
    CreationServer* server;
    const TestBundle* bundle;
};

inline SharedCreationServer sharedCreationServer() {
    static CreationServer shared;
    static TestBundle sharedBundle("creation");
    static const bool routed = [] {
        shared.start();
        sharedBundle.moveShippedServerTo(shared.base());
        return true;
    }();
    (void)routed;
    return {&shared, &sharedBundle};
}

class CreationTest : public AppTest {
  protected:
    static void SetUpTestSuite() {
        const auto shared = sharedCreationServer();
        server = shared.server;
        bundle = shared.bundle;
    }

    CreationTest() : AppTest(*bundle) {
        server->reset();
        window = platform::ui::Window::create(platform.mainQueue, {390, 844}, {47, 0, 34, 0});
        home = std::make_shared<HomeStandIn>();
        nav = LXBaseNavigationController::withRoot(home, true);
        window->setRootScreen(nav);
        window->makeKeyAndVisible();
    }
    ~CreationTest() override {
        server->release();
        nav->setScreens({home});
        platform.mainQueue->runUntil([] { return LXSessionManager::shareInstance().tasksInFlight() == 0; });
    }

    template <class T>
    std::shared_ptr<T> pushed(std::shared_ptr<T> screen) {
        nav->pushViewController(screen);
        return screen;
    }
    // Lets every request in flight end and their handlers run.
    void settleRequests() {
        ASSERT_TRUE(pumpUntil([] { return LXSessionManager::shareInstance().tasksInFlight() == 0; }));
        platform.mainQueue->runUntilIdle();
    }
    std::shared_ptr<platform::ui::Screen> top() const { return nav->topScreen(); }
    std::vector<std::string> tipTexts() const {
        std::vector<std::string> texts;
        for (const auto& tip : window->tips()) {
            texts.push_back(tip.text);
        }
        return texts;
    }

    static CreationServer* server;
    static const TestBundle* bundle;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<HomeStandIn> home;
    std::shared_ptr<LXBaseNavigationController> nav;
};

inline CreationServer* CreationTest::server = nullptr;
inline const TestBundle* CreationTest::bundle = nullptr;

// A photo as the intake leaves it in a slot: the picture and its JPEG bytes.
struct SlotPhoto {
    platform::Image image;
    std::string bytes;
};
inline SlotPhoto slotPhoto(int width = 64, int height = 48) {
    auto bytes = jpegPicture(width, height);
    return {*platform::Image::decode(bytes), bytes};
}

}  // namespace pictavo::testing
