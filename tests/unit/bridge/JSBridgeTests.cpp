// The script bridge over a fake web view: page messages in, "callback" / "event" / "func" messages out
// through window.sendMsg, the closing reply, callbacks from the page, escaping, the origin check and
// removal.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Console.h"
#include "Platform/testing/TestPlatform.h"
#include "QVCommon/CallFuncJSBridgeModule.h"
#include "QVCommon/QVJSBridgeWebView.h"

namespace {

using namespace qvcommon;
using nlohmann::json;

// Runs the script bridge against a fake web view loaded at a page under kOrigin, with one
// TestModule registered as "test". Each test drives the page side by posting JSON text to the
// fake's "default" handler, or drives the native side through the module. It then calls sent(),
// which drains the main queue and turns every window.sendMsg script the fake evaluated back into
// JSON. Replies reach the page only through the main queue, so a test posts first and reads sent()
// afterwards. The shared console is cleared per test so its log checks see only that test's lines.
constexpr const char* kOrigin = "http://127.0.0.1:18080";

// A module whose "keep" function holds its arguments without replying, and "twice" replies twice.
class TestModule : public CallFuncJSBridgeModule {
  public:
    TestModule() {
        // Holding the arguments keeps the call open; once the last reference goes, the bridge
        // sends one closing reply with empty args, as
        // ArgumentsReleasedUnansweredSendOneClosingReply shows.
        addFunction("keep", [this](const std::shared_ptr<JSBridgeArgs>& args) { kept.push_back(args); });
        addFunction("twice", [](const std::shared_ptr<JSBridgeArgs>& args) {
            // The first reply names the handler "progress" and passes false, so the page sees
            // isLast false; the second uses the defaults and becomes the final reply with no
            // handlerName.
            args->reply(json{{"step", 1}}, std::nullopt, std::string("progress"), false);
            args->reply(json{{"step", 2}});
        });
    }
    std::vector<std::shared_ptr<JSBridgeArgs>> kept;
};

class JSBridgeTest : public ::testing::Test {
  protected:
    JSBridgeTest() {
        platform.install();
        // Cleared before the bridge is built, so contains() checks cannot match lines from an
        // earlier test; echo off keeps the log out of the test output.
        platform::Console::shared().clear();
        platform::Console::shared().setEcho(false);
        auto view = platform.webViews->makeWebView(platform::WebViewKind::hidden);
        // The test platform's web view factory hands back its fake, so the cast gives access to
        // the recorded handlers, scripts and posted messages.
        fake = std::static_pointer_cast<platform::testing::FakeWebView>(view);
        fake->load(std::string(kOrigin) + "/inter-web/Lumora/download-tt.html", std::chrono::seconds(60));
        bridgeView = QVJSBridgeWebView::create(view, std::string(kOrigin) + "/");
        module = std::make_shared<TestModule>();
        bridgeView->bridge()->registerModule(module, "test");
    }

    bool post(const json& message) { return post(message.dump()); }
    // Sent with the fake's default origin; MessagesFromAnotherOriginAreDroppedAndLogged passes an
    // explicit origin instead.
    bool post(const std::string& text) { return fake->postMessage("default", text); }

    // The messages the page received (each window.sendMsg argument, unescaped by a JSON parse of the
    // script's string literal turned into a JSON string).
    std::vector<json> sent() {
        // Drained first because the bridge evaluates its replies from the main queue.
        platform.mainQueue->runUntilIdle();
        std::vector<json> messages;
        // evaluatedScripts only grows, so each call returns every message since setup, not just
        // the new ones; later calls see earlier messages again.
        for (const auto& script : fake->evaluatedScripts) {
            const std::string prefix = "window.sendMsg('";
            if (script.rfind(prefix, 0) != 0) {
                continue;
            }
            // Strips the 16-character prefix and the closing "')": "window.sendMsg('{}')" has 20
            // characters, so substr(16, 2) yields "{}".
            messages.push_back(
                json::parse(unescape(script.substr(prefix.size(), script.size() - prefix.size() - 2))));
        }
        return messages;
    }

    // Reads a single-quoted script literal's body back (the escapes the bridge writes).
    static std::string unescape(const std::string& body) {
        std::string out;
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] != '\\') {
                out += body[i];
                continue;
            }
            // Any escaped character other than n, r or u stands for itself, which undoes the
            // bridge's \\, \' and \" escapes.
            const char next = body[++i];
            if (next == 'n') {
                out += '\n';
            } else if (next == 'r') {
                out += '\r';
            } else if (next == 'u') {
                const auto close = body.find('}', i);
                const auto code = std::stoul(body.substr(i + 2, close - i - 2), nullptr, 16);
                // Only form feed, U+2028 and U+2029 are written this way, so any other code read
                // here is taken as U+2029.
                out += code == 0x0C ? std::string("\f") : code == 0x2028 ? "\u2028" : "\u2029";
                i = close;
            } else {
                out += next;
            }
        }
        return out;
    }

    platform::testing::TestPlatform platform;
    std::shared_ptr<platform::testing::FakeWebView> fake;
    std::shared_ptr<QVJSBridgeWebView> bridgeView;
    std::shared_ptr<TestModule> module;
};

TEST_F(JSBridgeTest, SetUpAllowsSwipesAndAddsTheDefaultHandler) {
    EXPECT_TRUE(fake->backForwardGestures);
    EXPECT_EQ(fake->handlers.count("default"), 1u);
    // Registration gives the module a weak link to its bridge.
    EXPECT_EQ(module->_jsBridge.lock(), bridgeView->bridge());
}

TEST_F(JSBridgeTest, HelloWorldRepliesWithItsArgumentsAsTheLastReply) {
    // TestModule adds no helloWorld, so this reply comes from the base module, which echoes its
    // arguments as the final callback.
    post(json{{"module", "test"}, {"func", "helloWorld"}, {"handlerId", 7}, {"args", {{"text", "hi"}}}});
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              (json{{"method", "callback"}, {"handlerId", 7}, {"isLast", true}, {"args", {{"text", "hi"}}}}));
    EXPECT_TRUE(platform::Console::shared().contains("Call From JS, Module:test, func:helloWorld"));
}

TEST_F(JSBridgeTest, MalformedUnknownAndMissingGetNoReplyAndTheirLogLine) {
    struct Case {
        std::string message;
        std::string logLine;
    };
    // A two-million-character function name still gets only the "no func" log line and no reply.
    const std::string huge(2'000'000, 'x');
    // A handlerId must be present and an integer (the string "7" and 1.5 are rejected), and module
    // must be a string. A valid shape with an unknown module or function gets its own log line.
    const std::vector<Case> cases = {
        {"not json", "JS传递参数不正确"},
        {"[1,2]", "JS传递参数不正确"},
        {R"({"module":"test","func":"helloWorld"})", "JS传递参数不正确"},
        {R"({"module":"test","func":"helloWorld","handlerId":"7"})", "JS传递参数不正确"},
        {R"({"module":"test","func":"helloWorld","handlerId":1.5})", "JS传递参数不正确"},
        {R"({"module":5,"func":"helloWorld","handlerId":1})", "JS传递参数不正确"},
        {R"({"module":"nobody","func":"helloWorld","handlerId":1})", "没有对应的module:"},
        {R"({"module":"test","func":"nothing","handlerId":1})", "没有对应的func:"},
        {R"({"module":"test","func":")" + huge + R"(","handlerId":1})", "没有对应的func:"},
    };
    for (const auto& c : cases) {
        platform::Console::shared().clear();
        post(c.message);
        // Because sent() rereads every script, an empty result here means no case so far produced
        // any message.
        EXPECT_TRUE(sent().empty()) << c.message.substr(0, 80);
        EXPECT_TRUE(platform::Console::shared().contains(c.logLine)) << c.message.substr(0, 80);
    }
    EXPECT_TRUE(module->kept.empty());
}

TEST_F(JSBridgeTest, ArgumentsReleasedUnansweredSendOneClosingReply) {
    post(json{{"module", "test"}, {"func", "keep"}, {"handlerId", 3}});
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(module->kept.size(), 1u);
    // The message had no "args" field, so the module sees null; the closing reply still carries an
    // empty object.
    EXPECT_TRUE(module->kept[0]->args.is_null());
    module->kept.clear();
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              (json{{"method", "callback"}, {"handlerId", 3}, {"isLast", true}, {"args", json::object()}}));
}

TEST_F(JSBridgeTest, IntermediateRepliesCarryTheirHandlerNameAndNoClosingReplyFollowsTheLast) {
    post(json{{"module", "test"}, {"func", "twice"}, {"handlerId", 4}});
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["isLast"], false);
    EXPECT_EQ(messages[0]["handlerName"], "progress");
    EXPECT_EQ(messages[0]["args"]["step"], 1);
    EXPECT_EQ(messages[1]["isLast"], true);
    EXPECT_FALSE(messages[1].contains("handlerName"));
}

TEST_F(JSBridgeTest, PageFunctionsTakeIdentifiersFromZeroAndTheirCallbackRunsOnce) {
    std::vector<json> results;
    // Identifiers count up from 0 per module, and null arguments reach the page as an empty
    // object.
    EXPECT_EQ(module->callJSFunc("getInfo", nullptr, [&](const json& r) { results.push_back(r); }), 0u);
    EXPECT_EQ(module->callJSFunc("getMore", {{"n", 1}}, [&](const json& r) { results.push_back(r); }), 1u);
    auto messages = sent();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0],
              (json{{"method", "func"}, {"name", "getInfo"}, {"handlerId", 0}, {"args", json::object()}}));
    EXPECT_EQ(messages[1]["handlerId"], 1);

    const json answer = {{"module", "test"},
                         {"func", "callbackFromJS"},
                         {"handlerId", 10},
                         {"args", {{"callbackId", 0}, {"v", "a"}}}};
    // Every callbackFromJS message gets a reply. Only the first for callbackId 0 runs the
    // callback. A repeat of id 0, a missing callbackId and the unknown id 99 each get the error
    // reply.
    post(answer);
    post(json{
        {"module", "test"}, {"func", "callbackFromJS"}, {"handlerId", 11}, {"args", {{"callbackId", 0}}}});
    post(json{{"module", "test"}, {"func", "callbackFromJS"}, {"handlerId", 12}, {"args", {{"other", 1}}}});
    post(json{
        {"module", "test"}, {"func", "callbackFromJS"}, {"handlerId", 13}, {"args", {{"callbackId", 99}}}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["v"], "a");
    messages = sent();
    // Six messages: the two "func" calls from before plus one reply for each of the four posts.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[2],
              (json{{"method", "callback"}, {"handlerId", 10}, {"isLast", true}, {"args", json::object()}}));
    const json error = {{"code", -1}, {"msg", "参数不正确，或多次调用callback"}};
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(messages[i]["err"], error) << i;
        EXPECT_EQ(messages[i]["isLast"], true);
    }
    // Identifiers are not reused: getMore's entry stays and the next call gets 2.
    EXPECT_EQ(module->_callbackMap.size(), 1u);  // getMore still waits
    EXPECT_EQ(module->callJSFunc("again", nullptr, nullptr), 2u);
}

TEST_F(JSBridgeTest, EventsReachThePageAndALaterRegistrationReplacesTheModule) {
    module->sendEvent("update", {{"fbp", "fb.1"}});
    // With no arguments, the event carries an empty object.
    module->sendEvent("logEvent");
    auto replacement = std::make_shared<TestModule>();
    // Registering under the same name replaces the module, so the first one receives no further
    // calls.
    bridgeView->bridge()->registerModule(replacement, "test");
    post(json{{"module", "test"}, {"func", "keep"}, {"handlerId", 1}});
    EXPECT_TRUE(module->kept.empty());
    EXPECT_EQ(replacement->kept.size(), 1u);
    const auto messages = sent();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], (json{{"method", "event"}, {"name", "update"}, {"args", {{"fbp", "fb.1"}}}}));
    EXPECT_EQ(messages[1], (json{{"method", "event"}, {"name", "logEvent"}, {"args", json::object()}}));
}

TEST_F(JSBridgeTest, SendEscapesWhatWouldEndOrBreakTheScriptString) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"it's", "it\\'s"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"one\ntwo\rthree", "one\\ntwo\\rthree"},
        {"page\fbreak", "page\\u{000C}break"},
        {"a\u2028b\u2029c", "a\\u{2028}b\\u{2029}c"},
        {"Grüße 日本 😀", "Grüße 日本 😀"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JSBridgeEscape(c.in), c.out) << c.in;
    }
    EXPECT_EQ(JSBridgeSendScript("{'}"), "window.sendMsg('{\\'}')");

    // Going through sendEvent and back through sent()'s unescape and parse must return the exact
    // text.
    const std::string text = "it's\nline\u2028sep\u2029 ü \"q\" \\";
    module->sendEvent("echo", {{"text", text}});
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["args"]["text"], text);
}

TEST_F(JSBridgeTest, MessagesFromAnotherOriginAreDroppedAndLogged) {
    // Each origin differs from kOrigin in host name, port or scheme only; localhost still differs
    // from 127.0.0.1. The empty entry is posted as "null".
    for (const std::string origin : {"http://localhost:18080", "http://127.0.0.1:18081",
                                     "https://127.0.0.1:18080", "http://evil.example", ""}) {
        platform::Console::shared().clear();
        fake->postMessage("default", json{{"module", "test"}, {"func", "keep"}, {"handlerId", 1}}.dump(),
                          origin.empty() ? "null" : origin);
        EXPECT_TRUE(platform::Console::shared().contains("bridge: dropped a message")) << origin;
    }
    EXPECT_TRUE(module->kept.empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(JSBridgeTest, RemovalDropsTheBridgeTheHandlerAndUserScripts) {
    fake->addUserScript("window.x = 1", platform::UserScriptTime::documentStart);
    post(json{{"module", "test"}, {"func", "keep"}, {"handlerId", 1}});
    // Removal clears the bridge, the message handler, the user scripts and the module's weak link.
    bridgeView->removeFromSuperview();
    EXPECT_EQ(bridgeView->bridge(), nullptr);
    EXPECT_TRUE(fake->handlers.empty());
    EXPECT_TRUE(fake->userScripts.empty());
    EXPECT_TRUE(module->_jsBridge.expired());
    // A call still held by a module closes silently once the bridge is gone.
    module->kept.clear();
    EXPECT_TRUE(sent().empty());
}

TEST_F(JSBridgeTest, AnEvaluationErrorIsOnlyLogged) {
    // Queues a result with no value and an error for the next evaluated script, the one sendEvent
    // writes; the bridge logs the error with a "js error: " prefix.
    fake->scriptResults.push_back({nullptr, std::string("ReferenceError: sendMsg is not defined")});
    module->sendEvent("update");
    platform.mainQueue->runUntilIdle();
    EXPECT_TRUE(platform::Console::shared().contains("js error: ReferenceError: sendMsg is not defined"));
}

// Scheme and host are lower-cased. User info, path, query, fragment and a default port (80 for
// http, 443 for https) are dropped. IPv6 brackets stay, and text without an authority gives an
// empty origin.
TEST(WebOrigin, NormalisesSchemeHostAndDefaultPorts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://127.0.0.1:18080/inter-web/x.html?a=1#f", "http://127.0.0.1:18080"},
        {"HTTP://LocalHost:80/", "http://localhost"},
        {"https://user:pw@example.com:443", "https://example.com"},
        {"https://example.com:8443/a", "https://example.com:8443"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"about:blank", ""},
        {"no address", ""},
    };
    for (const auto& [url, origin] : cases) {
        EXPECT_EQ(platform::webOrigin(url), origin) << url;
    }
}

}  // namespace
