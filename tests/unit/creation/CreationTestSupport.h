#pragma once

// The creation flow's tests: the scripted loader answering each path from a script and recording
// every request as it was sent, a bundle whose addresses are all the scripted service's, and a
// window whose navigation stack has a stand-in for the home screen at its root.

#include <gtest/gtest.h>
#include <httplib.h>
#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Template/Baby/LXBabyViewController.h"
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"
#include "Pictavo/Class/Template/Hug/LXHugViewController.h"
#include "Pictavo/Class/Template/Process/LXTemplateProcessViewController.h"
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"
#include "Platform/ImageLoader.h"
#include "Platform/testing/ScriptedUrlLoader.h"
#include "Platform/ui/Window.h"
#include "server/src/Multipart.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/RecordedRequests.h"
#include "tests/unit/template/TemplateTestSupport.h"

namespace pictavo::testing {

using platform::testing::ScriptedAnswer;
using platform::testing::ScriptedUrlLoader;

inline constexpr const char* kCreationHost = "http://creation.test";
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

// One request as it was sent, read as the server reads it.
struct Received {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body;
    httplib::Params params;               // the query's fields, and a form-encoded body's
    httplib::MultipartFormDataMap files;  // multipart parts by name, in the order sent
    std::string header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (strcasecmp(key.c_str(), name.c_str()) == 0) {
                return value;
            }
        }
        return "";
    }

    static Received from(const ScriptedUrlLoader::Recorded& recorded) {
        const auto& request = recorded.request;
        Received r{request.method, recorded.path(), {}, request.body, requestFields(request), {}};
        for (const auto& [name, value] : request.headers.fields()) {
            r.headers.emplace(name, value);
        }
        const auto boundary = refserver::multipartBoundary(r.header("Content-Type"));
        if (!boundary) {
            return r;
        }
        const auto parsed = refserver::parseMultipart(request.body, *boundary);
        if (const auto* error = std::get_if<refserver::MultipartError>(&parsed)) {
            ADD_FAILURE() << "unreadable multipart body sent to " << r.path << ": " << error->message;
            return r;
        }
        for (const auto& part : std::get<std::vector<refserver::MultipartPart>>(parsed)) {
            httplib::MultipartFormData file;
            file.name = part.name;
            file.content = part.body;
            file.filename = part.filename.value_or("");
            file.content_type = part.contentType;
            r.files.emplace(part.name, std::move(file));
        }
        return r;
    }
};

// The creation services, as the scripted loader answers them: each path prefix from a script.
class CreationBackend {
  public:
    struct Answer {
        int status = 200;
        std::string body = R"({"code":0,"data":{}})";
        std::string contentType = "application/json";
        bool hold = false;  // waits until release()
    };

    explicit CreationBackend(std::shared_ptr<ScriptedUrlLoader> loader) : loader_(std::move(loader)) {
        loader_->answerOthers(scripted(Answer{}));
    }

    // Forgets the script and what was asked; what is held is answered.
    void reset() {
        loader_->releaseHeld();
        loader_->forgetAnswers();
        loader_->clearRequests();
    }
    std::string url(const std::string& path) const { return kCreationHost + path; }

    // The next answers to requests whose path starts with `prefix`, in order; after them the
    // standing answer.
    void script(const std::string& prefix, const std::vector<Answer>& answers) {
        for (const auto& answer : answers) {
            loader_->answerNext(prefix + "*", scripted(answer));
        }
    }
    void answerAlways(const std::string& prefix, const Answer& answer) {
        loader_->answer(prefix + "*", scripted(answer));
    }
    // Answers every request held.
    void release() { loader_->releaseHeld(); }
    // The requests sent to paths starting with `prefix`, in order.
    std::vector<Received> received(const std::string& prefix = "") const {
        std::vector<Received> found;
        for (const auto& recorded : loader_->requests()) {
            if (recorded.path().rfind(prefix, 0) == 0) {
                found.push_back(Received::from(recorded));
            }
        }
        return found;
    }

  private:
    static ScriptedAnswer scripted(const Answer& answer) {
        auto out = ScriptedAnswer::respond(answer.status, answer.body, answer.contentType);
        return answer.hold ? std::move(out).held() : out;
    }

    std::shared_ptr<ScriptedUrlLoader> loader_;
};

inline CreationBackend::Answer jsonAnswer(const nlohmann::json& body, int status = 200) {
    return {status, body.dump()};
}
inline CreationBackend::Answer ok(nlohmann::json data) {
    return jsonAnswer({{"code", 0}, {"data", std::move(data)}});
}
inline CreationBackend::Answer statusAnswer(const std::string& status) {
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

class CreationTest : public AppTest {
  protected:
    // A copy of the shipped resources whose addresses on the local reference server are all the
    // scripted service's.
    static void SetUpTestSuite() { bundle.make("creation")->moveShippedServerTo(kCreationHost); }
    static void TearDownTestSuite() { bundle.destroy(); }

    CreationTest() : AppTest(*bundle) {
        platform.services.urlLoader = loader;
        platform.install();
        window = platform::ui::Window::create(platform.mainQueue, {390, 844}, {47, 0, 34, 0});
        home = std::make_shared<HomeStandIn>();
        nav = LXBaseNavigationController::withRoot(home, true);
        window->setRootScreen(nav);
        window->makeKeyAndVisible();
    }
    ~CreationTest() override {
        loader->releaseHeld();
        nav->setScreens({home});
        platform.mainQueue->runUntilIdle();
    }

    template <class T>
    std::shared_ptr<T> pushed(std::shared_ptr<T> screen) {
        nav->pushViewController(screen);
        return screen;
    }
    // Lets every request in flight end and their handlers run.
    void settleRequests() {
        platform.mainQueue->runUntilIdle();
        ASSERT_EQ(LXSessionManager::shareInstance().tasksInFlight(), 0u);
    }
    std::shared_ptr<platform::ui::Screen> top() const { return nav->topScreen(); }
    std::vector<std::string> tipTexts() const {
        std::vector<std::string> texts;
        for (const auto& tip : window->tips()) {
            texts.push_back(tip.text);
        }
        return texts;
    }

    inline static SuiteShared<TestBundle> bundle;
    std::shared_ptr<ScriptedUrlLoader> loader = std::make_shared<ScriptedUrlLoader>();
    CreationBackend backend{loader};
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<HomeStandIn> home;
    std::shared_ptr<LXBaseNavigationController> nav;
};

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
