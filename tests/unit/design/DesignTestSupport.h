#pragma once

// The home catalogue's tests: the scripted loader answering the home request with the body the
// test sets and serving cover pictures (each held until released while the test holds it), a
// bundle whose only address, "HomeTagList", is the scripted service's, and the screen on a window
// inside its navigation stack.

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Design/LXDesignViewController.h"
#include "Platform/ImageLoader.h"
#include "Platform/testing/ScriptedUrlLoader.h"
#include "Platform/ui/Window.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/RecordedRequests.h"

namespace pictavo::testing {

using platform::testing::ScriptedAnswer;
using platform::testing::ScriptedUrlLoader;

inline constexpr const char* kCatalogueHost = "http://catalogue.test";
inline constexpr const char* kHomePath = "/interaiimg/api/homepage/img/tags";

// The catalogue service and the picture store, as the scripted loader answers them.
class CatalogueBackend {
  public:
    struct Answer {
        int status = 200;
        std::string body = R"({"code":0,"data":{}})";
    };

    explicit CatalogueBackend(std::shared_ptr<ScriptedUrlLoader> loader) : loader_(std::move(loader)) {
        reset();
    }

    // Forgets the script and what was asked; what is held is answered.
    void reset() {
        loader_->releaseHeld();
        loader_->forgetAnswers();
        loader_->clearRequests();
        answerHome(Answer{});
        loader_->answer("/img/*", ScriptedAnswer::respond(404, "", ""));
    }

    std::string url(const std::string& path) const { return kCatalogueHost + path; }

    void answerHome(const Answer& answer) {
        loader_->answer(kHomePath, ScriptedAnswer::respond(answer.status, answer.body));
    }
    void answerHome(const nlohmann::json& body) { answerHome(Answer{200, body.dump()}); }
    // Home requests from now on wait until released.
    void holdHome() { loader_->holdAt(kHomePath); }
    // Stops holding home requests and answers those held; how many were.
    std::size_t releaseHome() { return loader_->releaseAt(kHomePath); }
    // The query fields of the home requests, in order.
    std::vector<httplib::Params> homeQueries() const {
        std::vector<httplib::Params> queries;
        for (const auto& request : loader_->requestsTo(kHomePath)) {
            queries.push_back(requestFields(request));
        }
        return queries;
    }

    void addPicture(const std::string& name, std::string bytes) {
        loader_->answer("/img/" + name, ScriptedAnswer::respond(200, std::move(bytes), "image/jpeg"));
    }
    // Requests for the picture `name` from now on wait until released.
    void holdPicture(const std::string& name) { loader_->holdAt("/img/" + name); }
    // Stops holding the picture and answers its requests held; how many were.
    std::size_t releasePicture(const std::string& name) { return loader_->releaseAt("/img/" + name); }
    // Names of the pictures asked for so far, in order.
    std::vector<std::string> requestedPictures() const {
        std::vector<std::string> names;
        for (const auto& recorded : loader_->requests()) {
            if (const auto path = recorded.path(); path.rfind("/img/", 0) == 0) {
                names.push_back(path.substr(5));
            }
        }
        return names;
    }

  private:
    std::shared_ptr<ScriptedUrlLoader> loader_;
};

class DesignTest : public AppTest {
  protected:
    // A copy of the shipped resources whose only address, "HomeTagList", is the scripted service's.
    static void SetUpTestSuite() {
        bundle.make("design")->withoutShippedAddresses().route("HomeTagList",
                                                               std::string(kCatalogueHost) + kHomePath);
    }
    static void TearDownTestSuite() { bundle.destroy(); }

    DesignTest() : AppTest(*bundle) {
        platform.services.urlLoader = loader;
        platform.install();
        window = platform::ui::Window::create(platform.mainQueue, {390, 844}, {47, 0, 34, 0});
    }
    ~DesignTest() override {
        // Let the requests still held end before the services go.
        loader->releaseHeld();
        design.reset();
        nav.reset();
        window.reset();
        platform.mainQueue->runUntilIdle();
        platform.services.backgroundQueue->drain();
    }

    // Puts a new home screen on the window (which loads it and sends the home request) and lets
    // the answer be handled.
    void showDesign() {
        design = std::make_shared<LXDesignViewController>();
        nav = LXBaseNavigationController::withRoot(design, true);
        window->setRootScreen(nav);
        window->makeKeyAndVisible();
        finishAnswers(1);
    }
    // Runs the main queue until nothing is left: `count` home requests have then been answered.
    void finishAnswers(int count) {
        platform.mainQueue->runUntilIdle();
        ASSERT_GE(design->homeRequestsFinished(), count);
    }
    void gesture(const std::string& action, const nlohmann::json& args = nlohmann::json::object()) {
        window->dispatchGesture(design->screenId(), action, args);
    }

    inline static SuiteShared<TestBundle> bundle;
    std::shared_ptr<ScriptedUrlLoader> loader = std::make_shared<ScriptedUrlLoader>();
    CatalogueBackend backend{loader};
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
