// The script bridge in the real web engine, offscreen, against the landing page the reference server
// serves: page calls reach a module and get their replies, a module that never replies still closes
// the call, text with an apostrophe and line breaks round-trips, the application calls a page
// function, and a page of another origin cannot reach a module and is sent nothing.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "Platform/Console.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtWebViews.h"
#include "Platform/testing/TestPlatform.h"
#include "QVCommon/CallFuncJSBridgeModule.h"
#include "QVCommon/QVJSBridgeWebView.h"
#include "tests/support/ReferenceServer.h"

namespace {

using nlohmann::json;

// Adds one function, "ignore", which only counts its calls and never sends a reply, so the tests
// can check that the bridge still closes the page's call.
class EchoModule : public qvcommon::CallFuncJSBridgeModule {
  public:
    EchoModule() {
        // Never replies: the arguments are released as soon as the call returns.
        addFunction("ignore", [this](const std::shared_ptr<qvcommon::JSBridgeArgs>&) { ++ignored; });
    }
    // Counts calls to "ignore". It goes to 1 from a same-origin page and must stay 0 when the page
    // comes from another origin.
    int ignored = 0;
};

// Records how a navigation ended. load() clears finished before each load; failed keeps the error
// code it received.
class LoadWaiter : public platform::WebViewNavigationDelegate {
  public:
    void didFinishNavigation(const std::string&) override { finished = true; }
    void didFailNavigation(const std::string&, const platform::WebNavigationError& error) override {
        failed = error.code;
    }
    bool finished = false;
    std::optional<int> failed;
};

// SetUp clears the console and turns its echo off, so the later contains() checks see only this
// test's lines. It installs the Qt main queue before any web view is made, and sets the waiter as
// delegate before the bridge wraps the page. The bridge is given base + "/" as its origin, so a
// page served from another host counts as foreign.
class BridgeWebEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Console::shared().clear();
        platform::Console::shared().setEcho(false);
        queue = std::make_shared<platform::qt::QtMainQueue>();
        testPlatform.services.mainQueue = queue;
        testPlatform.install();
        base = pictavo::testing::ReferenceServer::shared().baseUrl();
        page = factory.makeWebView(platform::WebViewKind::hidden);
        page->setNavigationDelegate(waiter);
        bridgeView = qvcommon::QVJSBridgeWebView::create(page, base + "/");
        module = std::make_shared<EchoModule>();
        bridgeView->bridge()->registerModule(module, "test");
    }

    // Releases the bridge before the page it wraps. It then handles pending events, so work posted
    // during the release runs before the next test starts.
    void TearDown() override {
        bridgeView.reset();
        page.reset();
        QCoreApplication::processEvents();
    }

    // Waits up to 30 s for either outcome. It then requires success, printing the failure code (0
    // if none was recorded).
    void load(const std::string& url) {
        waiter->finished = false;
        page->load(url, std::chrono::seconds(30));
        ASSERT_TRUE(QTest::qWaitFor([&] { return waiter->finished || waiter->failed; }, 30000)) << url;
        ASSERT_TRUE(waiter->finished) << url << " failed with " << waiter->failed.value_or(0);
    }

    // Blocks until the page's script callback has run, for at most 10 s. If it times out, the
    // default ScriptResult is returned.
    platform::ScriptResult evaluate(const std::string& script) {
        platform::ScriptResult result;
        bool done = false;
        page->evaluateScript(script, [&](platform::ScriptResult r) {
            result = std::move(r);
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << script;
        return result;
    }

    // Waits until `expression` in the page is a non-empty array and answers it.
    json waitForArray(const std::string& expression, std::size_t count = 1) {
        // Polls the page until the expression yields an array of at least count entries. On
        // timeout it still returns the last value, so the caller's size check reports what
        // arrived.
        json value;
        (void)QTest::qWaitFor(
            [&] {
                value = evaluate(expression).value;
                return value.is_array() && value.size() >= count;
            },
            10000);
        return value;
    }

    platform::testing::TestPlatform testPlatform;
    std::shared_ptr<platform::qt::QtMainQueue> queue;
    platform::qt::QtWebViewFactory factory;
    std::shared_ptr<LoadWaiter> waiter = std::make_shared<LoadWaiter>();
    std::string base;
    std::shared_ptr<platform::WebView> page;
    std::shared_ptr<qvcommon::QVJSBridgeWebView> bridgeView;
    std::shared_ptr<EchoModule> module;
};

TEST_F(BridgeWebEngineTest, PageCallsGetRepliesAndTextRoundTrips) {
    load(base + "/inter-web/Lumora/download-tt.html");
    // Holds an apostrophe, CR/LF, U+2028/U+2029, quotes, a backslash and non-ASCII text. Each of
    // these breaks a script string that is not escaped.
    const std::string text = "it's a line\nand another\r\n\u2028\u2029 Grüße \"q\" \\ 日本";
    // json(text).dump() turns the text into a quoted, escaped JSON string, which is also a valid
    // JavaScript literal.
    const auto started = evaluate(
        "window.replies = []; window.events = [];"
        "LumoraBridge.on('echo', function (args) { window.events.push(args); });"
        "LumoraBridge.call('test', 'helloWorld', {text: " +
        json(text).dump() +
        "}, function (err, result, isLast) { window.replies.push({err: err, result: result, isLast: "
        "isLast}); });"
        "LumoraBridge.call('test', 'ignore', {}, function (err, result, isLast) {"
        "  window.replies.push({ignored: true, err: err, result: result, isLast: isLast}); });");
    ASSERT_FALSE(started.error) << *started.error;

    const json replies = waitForArray("window.replies", 2);
    ASSERT_EQ(replies.size(), 2u) << replies;
    EXPECT_EQ(replies[0]["result"]["text"], text);
    EXPECT_EQ(replies[0]["isLast"], true);
    EXPECT_TRUE(replies[0]["err"].is_null());
    // The "ignore" call, which the module never answered, still gets one final reply (isLast true)
    // with an empty object as its result.
    EXPECT_EQ(replies[1]["ignored"], true);
    EXPECT_EQ(replies[1]["isLast"], true);
    EXPECT_EQ(replies[1]["result"], json::object());
    EXPECT_EQ(module->ignored, 1);

    // The event goes to the handler the page registered with LumoraBridge.on, and the text must
    // arrive unchanged.
    module->sendEvent("echo", {{"text", text}});
    const json events = waitForArray("window.events");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["text"], text);
}

TEST_F(BridgeWebEngineTest, TheApplicationCallsAPageFunctionAndHearsItsResult) {
    load(base + "/inter-web/Lumora/download-fb.html");
    ASSERT_FALSE(evaluate("LumoraBridge.expose('pageTitle', 'test', function (args) {"
                          "  return document.title + ' ' + args.suffix; }); true")
                     .error);
    std::optional<json> heard;
    // callJSFunc returns the callback id, which is 0 for the first call. The page's answer carries
    // that id back.
    EXPECT_EQ(
        module->callJSFunc("pageTitle", {{"suffix", "it's"}}, [&](const json& result) { heard = result; }),
        0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.has_value(); }, 10000));
    EXPECT_EQ((*heard)["result"], "Get Lumora it's");
    EXPECT_EQ((*heard)["callbackId"], 0);
    // Once the reply has been delivered, its callback entry is removed.
    EXPECT_TRUE(module->_callbackMap.empty());
}

TEST_F(BridgeWebEngineTest, APageOfAnotherOriginNeitherReachesAModuleNorIsSentTo) {
    // localhost with the server's port is a different origin from base, so the bridge must refuse
    // this page.
    const auto port = std::to_string(pictavo::testing::ReferenceServer::shared().port());
    load("http://localhost:" + port + "/inter-web/Lumora/download-tt.html");
    ASSERT_FALSE(
        evaluate("window.replies = [];"
                 "LumoraBridge.call('test', 'ignore', {}, function () { window.replies.push(1); }); true")
            .error);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return platform::Console::shared().contains("bridge: dropped a message from http://localhost:" +
                                                        port);
        },
        10000));
    // The module function never ran, and the page's callback got nothing.
    EXPECT_EQ(module->ignored, 0);
    EXPECT_EQ(evaluate("window.replies.length").value, 0);

    // Nor does the application send to it.
    ASSERT_FALSE(evaluate("window.events = []; LumoraBridge.on('echo', function (args) {"
                          " window.events.push(args); }); true")
                     .error);
    // Sent to a foreign page, the event is held back; the console line shows that it was.
    module->sendEvent("echo", {{"text", "for the landing page only"}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return platform::Console::shared().contains("bridge: nothing sent to http://localhost:" + port);
        },
        10000));
    EXPECT_EQ(evaluate("window.events.length").value, 0);
}

TEST_F(BridgeWebEngineTest, ALoadThatOutlivesItsTimeoutFailsAsTimedOut) {
    // The server delays the next request for terms.html by 3000 ms, once. That is far longer than
    // the 300 ms load timeout used below.
    ASSERT_TRUE(pictavo::testing::ReferenceServer::shared().postJson(
        "/admin/faults",
        {{"path", "/inter-web/Lumora/terms.html"}, {"mode", "delay"}, {"delayMs", 3000}, {"times", 1}}));
    page->load(base + "/inter-web/Lumora/terms.html", std::chrono::milliseconds(300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiter->failed.has_value(); }, 10000));
    // The waiter receives -1001 as the code of a timed-out load, and the load never counts as
    // finished.
    EXPECT_EQ(*waiter->failed, -1001);
    EXPECT_FALSE(waiter->finished);
    // Turns the delay off again, so a request for terms.html in a later test gets an answer at
    // once.
    pictavo::testing::ReferenceServer::shared().postJson(
        "/admin/faults", {{"path", "/inter-web/Lumora/terms.html"}, {"mode", "off"}});
}

}  // namespace
