// The scripted loader the screen tests stand on: which answer a path gets, and what a hold gives
// when it is released.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/testing/ScriptedUrlLoader.h"
#include "Platform/testing/VirtualTime.h"

namespace platform::testing {
namespace {

class ScriptedUrlLoaderTest : public ::testing::Test {
  protected:
    // Starts a GET of `path`; its body (or "failed") is appended to `bodies` when it is answered.
    void get(const std::string& path) {
        UrlRequest request;
        request.url = "http://scripted.test" + path;
        tasks.push_back(loader.load(std::move(request), queue, [this](UrlResult result) {
            bodies.push_back(result.succeeded() ? result.body : "failed");
        }));
    }
    std::vector<std::string> answered() {
        queue->runUntilIdle();
        auto out = bodies;
        bodies.clear();
        return out;
    }

    std::shared_ptr<ManualMainQueue> queue =
        std::make_shared<ManualMainQueue>(std::make_shared<VirtualClock>());
    ScriptedUrlLoader loader;
    std::vector<UrlTaskHandle> tasks;
    std::vector<std::string> bodies;
};

TEST_F(ScriptedUrlLoaderTest, ThePathBeatsPrefixesAndQueuedAnswersComeFirst) {
    loader.answer("/a/*", ScriptedAnswer::text("prefix a"));
    loader.answer("/a/b/*", ScriptedAnswer::text("prefix a/b"));
    loader.answer("/a/b/c", ScriptedAnswer::text("path a/b/c"));
    loader.answerOthers(ScriptedAnswer::text("others"));
    struct Case {
        const char* path;
        const char* body;
    };
    for (const auto& c : {Case{"/a/b/c", "path a/b/c"}, Case{"/a/b/d", "prefix a/b"},
                          Case{"/a/x", "prefix a"}, Case{"/a/b", "prefix a"}, Case{"/b", "others"}}) {
        get(c.path);
        EXPECT_EQ(answered(), std::vector<std::string>{c.body}) << c.path;
    }

    // Queued answers go in order before the standing one, the closest pattern's first.
    loader.answerNext("/a/*", ScriptedAnswer::text("queued a 1"));
    loader.answerNext("/a/*", ScriptedAnswer::text("queued a 2"));
    loader.answerNext("/a/b/*", ScriptedAnswer::text("queued a/b"));
    for (const char* path : {"/a/b/c", "/a/b/c", "/a/b/c", "/a/b/c"}) {
        get(path);
    }
    EXPECT_EQ(answered(), (std::vector<std::string>{"queued a/b", "queued a 1", "queued a 2", "path a/b/c"}));

    loader.forgetAnswers();
    get("/a/b/c");
    EXPECT_EQ(answered(), std::vector<std::string>{"others"});
}

TEST_F(ScriptedUrlLoaderTest, HeldRequestsGetTheirOwnAnswersWhenReleased) {
    loader.answer("/list", ScriptedAnswer::text("standing"));
    loader.answerNext("/list", ScriptedAnswer::text("first"));
    loader.answerNext("/other", ScriptedAnswer::text("held answer").held());
    loader.holdAt("/list");
    get("/list");
    get("/list");
    get("/other");
    get("/free");  // neither held by its path nor by its answer: answered at once (404)
    EXPECT_EQ(answered(), std::vector<std::string>{"{}"});
    EXPECT_EQ(loader.heldUrls().size(), 3u);

    EXPECT_EQ(loader.releaseAt("/list"), 2u);
    EXPECT_EQ(answered(), (std::vector<std::string>{"first", "standing"}));
    get("/list");  // no longer held there
    EXPECT_EQ(answered(), std::vector<std::string>{"standing"});

    // A hold without an answer waits for one; releaseHeld leaves it and gives the others theirs.
    loader.answerNext("/plain", ScriptedAnswer::hold());
    get("/plain");
    EXPECT_EQ(loader.releaseHeld(), 1u);
    EXPECT_EQ(answered(), std::vector<std::string>{"held answer"});
    EXPECT_EQ(loader.heldUrls(), std::vector<std::string>{"http://scripted.test/plain"});
    EXPECT_TRUE(loader.release("http://scripted.test/plain", ScriptedAnswer::text("given")));
    EXPECT_EQ(answered(), std::vector<std::string>{"given"});
}

}  // namespace
}  // namespace platform::testing
