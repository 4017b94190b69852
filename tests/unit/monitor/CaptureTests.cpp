/*
 * Tests a request monitor that intercepts URL loads whose path is in a monitored table, sends a
 * marked copy on to the transport and records one event per captured request in a store. The
 * MonitorTest fixture supplies the local server, the recording transport, startMonitor, the load
 * and begin helpers and storedContents, which reads the recorded events. Tests check which
 * requests are captured, the attribute map stored for each outcome, the times, the limit on saved
 * error bodies and cancellation. They also check that the requester receives the same events, body
 * and error as a direct load.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MonitorTestSupport.h"

namespace monitor_test {
namespace {

using qvmonitor::QVRequestMonitorProtocol;
using ::testing::ElementsAre;
namespace url_error = platform::url_error;

using CaptureTest = MonitorTest;

// Paths must match exactly, with query and fragment ignored; an upper-case HTTP scheme, ftp, and a
// request already carrying the handled marker all pass straight through.
TEST_F(CaptureTest, OnlyListedPathsOverExactHttpSchemesAreCaptured) {
    startMonitor("");
    const auto port = std::to_string(server().port());
    platform::UrlRequest alreadyMarked = get("/api/ok");
    alreadyMarked.properties[QVRequestMonitorProtocol::kHandledMarker] = "true";
    struct Case {
        std::string name;
        platform::UrlRequest request;
        std::string capturedAs;  // "" when not captured
    };
    const auto at = [&](const std::string& url) {
        platform::UrlRequest r;
        r.url = url;
        r.timeout = std::chrono::seconds(15);
        return r;
    };
    const std::vector<Case> cases = {
        {"listed path", get("/api/ok"), "ok_api"},
        {"listed path with a query", get("/api/ok?page=2&q=a%20b"), "ok_api"},
        {"listed path with a fragment", get("/api/ok#top"), "ok_api"},
        {"scheme in upper case", at("HTTP://127.0.0.1:" + port + "/api/ok"), ""},
        {"ftp", at("ftp://127.0.0.1:" + port + "/api/ok"), ""},
        {"path not listed", get("/api/okay"), ""},
        {"longer path", get("/api/ok/more"), ""},
        {"marked by the requester", alreadyMarked, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting before each case lets it check only the events it added.
        const auto before = storedContents().size();
        transport->clear();
        const auto requester = load(c.request);
        const auto contents = storedContents();
        const auto sent = transport->sentTo(c.request.url);
        ASSERT_EQ(sent.size(), 1u);  // whatever the decision, exactly one request reaches the wire
        if (c.capturedAs.empty()) {
            EXPECT_EQ(contents.size(), before);
            // An uncaptured request goes out with its properties untouched, no marker added.
            EXPECT_EQ(sent[0].properties, c.request.properties);
        } else {
            ASSERT_EQ(contents.size(), before + 1);
            EXPECT_EQ(contents.back()["api"], c.capturedAs);
            // The copy on the wire is the marked one, and it is not offered for capture again.
            EXPECT_EQ(sent[0].properties.at(QVRequestMonitorProtocol::kHandledMarker), "true");
            platform::UrlRequest copy;
            copy.url = sent[0].url;
            copy.properties = sent[0].properties;
            // The marked copy is refused, so a captured request is not captured again on its way
            // out.
            EXPECT_FALSE(QVRequestMonitorProtocol::canInitWithRequest(copy));
            EXPECT_EQ(requester->body, "ok-body");
        }
    }
}

// The table and server address are set but start is never called, so the request passes through
// and nothing is stored.
TEST_F(CaptureTest, NothingIsCapturedBeforeStart) {
    auto& monitor = qvmonitor::QVRequestMonitor::sharedInstance();
    monitor.setMonitoredRequests(kTable);
    monitor.setMonitorServerAPI("");
    platform.mainQueue->runUntilIdle();
    EXPECT_FALSE(monitor.isStarted());
    const auto requester = load(get("/api/ok"));
    EXPECT_EQ(requester->body, "ok-body");
    EXPECT_TRUE(storedContents().empty());
}

TEST_F(CaptureTest, TableChangesTakeEffectAtOnce) {
    QVRequestMonitorProtocol::setTargetRequests({{"/a", "a"}, {"/b", "b"}});
    // Adding overwrites an existing path, /b becomes b2, and appends new ones.
    QVRequestMonitorProtocol::addTargetRequests({{"/b", "b2"}, {"/c", "c"}});
    EXPECT_EQ(*QVRequestMonitorProtocol::targetRequests(),
              (qvmonitor::MonitoredRequestTable{{"/a", "a"}, {"/b", "b2"}, {"/c", "c"}}));

    // A reader keeps the table it took while a new one is installed.
    const auto taken = QVRequestMonitorProtocol::targetRequests();
    // The handle taken before still sees three entries after the table is replaced and the queue
    // has run.
    QVRequestMonitorProtocol::setTargetRequests({{"/d", "d"}});
    EXPECT_EQ(taken->size(), 3u);
    EXPECT_EQ(*QVRequestMonitorProtocol::targetRequests(), (qvmonitor::MonitoredRequestTable{{"/d", "d"}}));
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(taken->size(), 3u);
}

// Start comes before the table, and no queue run separates setting the table from starting the
// load.
TEST_F(CaptureTest, ARequestStartedRightAfterTheTableIsSetIsCaptured) {
    // As at launch: the table is set and the first monitored request starts in the same turn.
    auto& monitor = qvmonitor::QVRequestMonitor::sharedInstance();
    monitor.setMonitorServerAPI("");
    monitor.setNetworkTypeBlock([] { return std::optional<std::string>("wifi"); });
    ASSERT_TRUE(monitor.start());
    monitor.setMonitoredRequests(kTable);
    load(get("/api/ok"));
    const auto contents = storedContents();
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0]["api"], "ok_api");
}

// Everything but the times, which depend on the clock.
nlohmann::json withoutTimes(nlohmann::json content) {
    content.erase("responseTime");
    content.erase("startTime");
    return content;
}

// Each outcome maps to a result and trace: not connected is Succeed with -1009, refused is Failed
// with -1004, and a timeout is Timeout with no trace. A service status header is copied only when
// non-empty, and a body that is not UTF-8 leaves out failMessage. The set user id appears as trace
// id.
TEST_F(CaptureTest, OutcomesBecomeTheirAttributeMaps) {
    startMonitor("");
    qvmonitor::QVRequestMonitor::sharedInstance().setUserid("user-7");
    // The trace's ip is the server's host and port as text.
    const std::string ip = "127.0.0.1:" + std::to_string(server().port());
    auto offline = get("/api/ok");
    offline.url = "http://" + std::string(RecordingTransport::kOfflineHost) + "/api/ok";
    auto slow = get("/api/held");
    slow.timeout = std::chrono::milliseconds(200);
    auto refused = get("/api/ok");
    refused.url = "http://127.0.0.1:1/api/ok";

    struct Case {
        std::string name;
        platform::UrlRequest request;
        nlohmann::json expected;
        std::optional<int> errorCode;  // what the requester is told
    };
    const std::vector<Case> cases = {
        {"2xx",
         get("/api/ok"),
         {{"api", "ok_api"}, {"result", "Succeed"}, {"httpCode", "200"}, {"network", "wifi"}},
         std::nullopt},
        {"not connected",
         offline,
         {{"api", "ok_api"},
          {"result", "Succeed"},
          {"network", "wifi"},
          {"trace", {{"ios_url_domain_error_code", "-1009"}, {"request", offline.url}, {"id", "user-7"}}}},
         url_error::kNotConnectedToInternet},
        {"timed out",
         slow,
         {{"api", "held_api"}, {"result", "Timeout"}, {"network", "wifi"}},
         url_error::kTimedOut},
        {"connection refused",
         refused,
         {{"api", "ok_api"},
          {"result", "Failed"},
          {"network", "wifi"},
          {"trace", {{"ios_url_domain_error_code", "-1004"}, {"request", refused.url}, {"id", "user-7"}}}},
         url_error::kCannotConnectToHost},
        {"service status present",
         get("/api/status?value=maintenance"),
         {{"api", "status_api"},
          {"result", "Failed"},
          {"network", "wifi"},
          {"trace",
           {{"failMessage", "down"},
            {"httpCode", "503"},
            {"service_status", "maintenance"},
            {"ip", ip},
            {"request", server().url("/api/status?value=maintenance")},
            {"id", "user-7"}}}},
         std::nullopt},
        {"service status empty",
         get("/api/status?value="),
         {{"api", "status_api"},
          {"result", "Failed"},
          {"network", "wifi"},
          {"trace",
           {{"failMessage", "down"},
            {"httpCode", "503"},
            {"ip", ip},
            {"request", server().url("/api/status?value=")},
            {"id", "user-7"}}}},
         std::nullopt},
        {"error body not UTF-8",
         get("/api/binary"),
         {{"api", "binary_api"},
          {"result", "Failed"},
          {"network", "wifi"},
          {"trace",
           {{"httpCode", "500"}, {"ip", ip}, {"request", server().url("/api/binary")}, {"id", "user-7"}}}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = storedContents().size();
        const auto requester = load(c.request);
        EXPECT_EQ(requester->finishes, 1);
        // Compares the error code the requester got, or none, with the expected one.
        EXPECT_EQ(requester->error ? std::optional<int>(requester->error->code) : std::nullopt, c.errorCode);
        const auto contents = storedContents();
        ASSERT_EQ(contents.size(), before + 1);
        EXPECT_EQ(withoutTimes(contents.back()), c.expected);
        // Confirms the header arrived empty, so its absence from the trace comes from being empty.
        if (c.name == "service status empty") {
            ASSERT_TRUE(requester->response);  // the header did arrive, empty
            EXPECT_EQ(requester->response->headers.value("api-monitor-service-status"),
                      std::optional<std::string>(""));
        }
        EXPECT_TRUE(contents.back()["responseTime"].is_number_unsigned());
        EXPECT_TRUE(contents.back()["startTime"].is_number_unsigned());
    }
}

// With the fake clock, startTime is the clock's milliseconds when the load begins and responseTime
// is the 250 ms advanced before it ends.
TEST_F(CaptureTest, TimesAreTheStartAndTheElapsedMilliseconds) {
    startMonitor("");
    platform::UrlTaskHandle handle;
    const auto startedAt = platform.clock->millisecondsSince1970();
    const auto requester = begin(get("/api/ok"), handle);
    platform.clock->advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(platform.mainQueue->runUntil([&] { return requester->finished(); }));
    const auto contents = storedContents();
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0]["startTime"], startedAt);
    EXPECT_EQ(contents[0]["responseTime"], 250u);
}

// For 10000 bytes and 1 MiB the requester still gets the whole 500 body.
TEST_F(CaptureTest, ErrorBodiesAreSavedOnlyUntilTheyPassTheLimit) {
    startMonitor("");
    for (const std::size_t size : {std::size_t{10000}, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        const auto path = "/api/fail?size=" + std::to_string(size);
        const auto requester = load(get(path));
        // The requester receives the whole body.
        ASSERT_TRUE(requester->response);
        EXPECT_EQ(requester->response->statusCode, 500);
        EXPECT_EQ(requester->body, patternBody(size));
        EXPECT_FALSE(requester->error);

        const auto contents = storedContents();
        ASSERT_FALSE(contents.empty());
        const auto& event = contents.back();
        EXPECT_EQ(event["result"], "Failed");
        EXPECT_EQ(event["trace"]["httpCode"], "500");
        EXPECT_EQ(event["trace"]["request"], server().url(path));
        // The saved text is the chunks received until more than 4096 bytes were saved.
        const auto saved = event["trace"]["failMessage"].get<std::string>();
        // Whole chunks are added until the sum first exceeds kSavedBodyLimit; with 3000-byte
        // chunks that is 3000 then 6000, so 6000 bytes are saved.
        std::size_t expected = 0;
        for (const auto chunk : requester->chunkSizes) {
            expected += chunk;
            if (expected > QVRequestMonitorProtocol::kSavedBodyLimit) {
                break;
            }
        }
        EXPECT_EQ(saved.size(), expected);
        EXPECT_GT(saved.size(), QVRequestMonitorProtocol::kSavedBodyLimit);
        EXPECT_LT(saved.size(), size);
        EXPECT_EQ(saved, patternBody(size).substr(0, saved.size()));
    }
}

// The server holds the body after at least 4097 bytes and is then released.
TEST_F(CaptureTest, AFailMessageCutInsideACharacterEndsBeforeIt) {
    startMonitor("");
    platform::UrlTaskHandle handle;
    const auto requester = begin(get("/api/cutchar"), handle);
    ASSERT_TRUE(platform.mainQueue->runUntil([&] { return requester->body.size() >= 4097; }));
    server().release();
    ASSERT_TRUE(platform.mainQueue->runUntil([&] { return requester->finished(); }));
    const auto contents = storedContents();
    ASSERT_EQ(contents.size(), 1u);
    // The stored message is 4095 bytes of 'a': the character that straddles the cut is dropped
    // whole rather than kept in part.
    EXPECT_EQ(contents[0]["trace"]["failMessage"], std::string(4095, 'a'));
}

TEST_F(CaptureTest, ACancelledRequestIsReportedOnlyByTheLoaderAndRecorded) {
    startMonitor("");
    const auto request = get("/api/held");
    platform::UrlTaskHandle handle;
    const auto requester = begin(request, handle);
    handle->cancel();
    // The requester hears of it at once; the capture ends when the cancelled copy has.
    ASSERT_TRUE(
        platform.mainQueue->runUntil([&] { return requester->finished() && storedContents().size() == 1; }));
    // Running until idle lets any late callback show up in the events checked below.
    platform.mainQueue->runUntilIdle();
    const auto contents = storedContents();

    // The requester gets a single finish carrying kCancelled, while the record is Succeed with
    // code -999.
    EXPECT_THAT(requester->events, ElementsAre("finish"));
    ASSERT_TRUE(requester->error);
    EXPECT_EQ(requester->error->code, url_error::kCancelled);
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(withoutTimes(contents[0]),
              (nlohmann::json{{"api", "held_api"},
                              {"result", "Succeed"},
                              {"network", "wifi"},
                              {"trace", {{"ios_url_domain_error_code", "-999"}, {"request", request.url}}}}));
}

TEST_F(CaptureTest, ADroppedRequestTellsItsOwnerNothing) {
    startMonitor("");
    auto requester = std::make_shared<Requester>(platform.mainQueue);
    { auto handle = platform.services.urlLoader->start(get("/api/held"), requester, platform.mainQueue); }
    // The dropped copy still ends in the forwarding session and is recorded as a cancellation.
    ASSERT_TRUE(platform.mainQueue->runUntil([&] { return storedContents().size() == 1; }));
    platform.mainQueue->runUntilIdle();
    EXPECT_TRUE(requester->events.empty());
    EXPECT_EQ(storedContents()[0]["trace"]["ios_url_domain_error_code"], "-999");
}

// Capturing never changes what the requester receives, even when the monitor cannot store anything
// and has nowhere to upload to.
TEST_F(CaptureTest, RequestersReceiveExactlyWhatAStraightLoadGives) {
    // The directory stands where the store file goes, so the database cannot open.
    std::filesystem::create_directories(storePath());  // a directory where the store file belongs
    startMonitor("");
    ASSERT_FALSE(qvmonitor::QVRequestMonitorUploader::existing()->database().isOpen());
    auto slow = get("/api/held");
    slow.timeout = std::chrono::milliseconds(200);
    for (const auto& request : {get("/api/ok"), get("/api/big?size=300000"), get("/api/fail"),
                                get("/api/status?value=x"), get("/api/binary"), slow}) {
        SCOPED_TRACE(request.url);
        transport->clear();
        const auto captured = load(request);
        const auto sent = transport->sentTo(request.url);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].properties.contains(QVRequestMonitorProtocol::kHandledMarker));
        // The same request loaded without the monitor gives the reference events, body, response
        // and error.
        const auto direct = loadDirect(request);

        // Callbacks reach the requester on the main queue, as a direct load's do.
        EXPECT_FALSE(captured->calledOffMainQueue);
        EXPECT_EQ(captured->events.front(), direct->events.front());
        EXPECT_EQ(captured->events.back(), "finish");
        EXPECT_EQ(captured->finishes, 1);
        EXPECT_EQ(captured->body, direct->body);
        EXPECT_EQ(captured->response.has_value(), direct->response.has_value());
        if (captured->response && direct->response) {
            EXPECT_EQ(captured->response->statusCode, direct->response->statusCode);
            EXPECT_EQ(captured->response->headers.fields(), direct->response->headers.fields());
            EXPECT_EQ(captured->response->url, direct->response->url);
            EXPECT_EQ(captured->response->remoteAddressAndPort, direct->response->remoteAddressAndPort);
        }
        ASSERT_EQ(captured->error.has_value(), direct->error.has_value());
        if (captured->error) {
            EXPECT_EQ(captured->error->code, direct->error->code);
            EXPECT_EQ(captured->error->domain, direct->error->domain);
        }
    }
    // The events still travel in memory.
    EXPECT_TRUE(qvmonitor::QVRequestMonitor::waitUntilIdle());
}

// A 1,000,000-byte body arrives in several chunks; the requester's buffers must be the transport's
// own ones, not copies.
TEST_F(CaptureTest, SuccessfulBodiesAreHandedOnWithoutACopy) {
    startMonitor("");
    transport->clear();
    const auto requester = load(get("/api/big?size=1000000"));
    ASSERT_EQ(requester->body, patternBody(1000000));
    ASSERT_GT(requester->chunkBuffers.size(), 1u);
    // The requester holds the very buffers the HTTP engine filled.
    EXPECT_EQ(requester->chunkBuffers, transport->chunkBuffers());
}

}  // namespace
}  // namespace monitor_test
