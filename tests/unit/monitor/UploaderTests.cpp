/*
 * Exercises the request monitor end to end against the fixture's fake upload server. Events enter
 * through the shared uploader's attribute path, the monitor's custom-event and report-service
 * entry points, or captured requests, and are then validated, stored, grouped in threes and posted
 * as multipart bodies. The helpers below pull out and parse the batchLog part of a body. Most
 * tests start the monitor, feed it events, then wait for the server to record the expected number
 * of uploads before waiting for the monitor to go idle, and only then read the server's record and
 * the uploader's store. Restarts reuse the same store, which is how events kept by an earlier run
 * are checked. The last two tests call the serialization and event types directly, outside the
 * fixture.
 */
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MonitorTestSupport.h"
#include "QVRequestMonitor/QVMonitorReportServiceImpl.h"

namespace monitor_test {
namespace {

using qvmonitor::QVRequestMonitor;
using qvmonitor::QVRequestMonitorCustomUploaderModel;
using qvmonitor::QVRequestMonitorEvent;
using qvmonitor::QVRequestMonitorSerialization;
using qvmonitor::QVRequestMonitorUploader;

using UploaderTest = MonitorTest;

// Builds a map holding the four keys verifyAttributes requires, with responseTime fixed at 5 and
// result "Succeed". Tests change one value or erase one key from it to make an invalid map.
nlohmann::json attributes(const std::string& api, std::uint64_t startTime) {
    return {{"api", api}, {"responseTime", 5}, {"startTime", startTime}, {"result", "Succeed"}};
}

// Goes through the shared uploader as an outside caller would. Validation, storing and batching
// happen on the uploader's side, so a test must wait for idle or for uploads before it inspects
// any result.
void accept(const nlohmann::json& map) {
    QVRequestMonitorUploader::shared()->uploadWithAttributes(map);
}

// The text of the "batchLog" part of an upload body.
std::string batchLogTextOf(const ReceivedUpload& upload) {
    // Finding the part's header and blank line this way works because JSON escapes control
    // characters. A failMessage holding CRLF appears inside batchLog as backslash-r backslash-n,
    // so the first raw CRLF after the JSON is the part's end.
    const std::string start = "Content-Disposition:form-data;name=\"batchLog\"\r\n\r\n";
    const auto begin = upload.body.find(start);
    // With no batchLog part the result is empty text, which batchLogOf turns into a discarded
    // value rather than an exception.
    if (begin == std::string::npos) {
        return {};
    }
    const auto from = begin + start.size();
    // If no CRLF follows, find gives npos and substr clamps the length, so the rest of the body is
    // returned.
    return upload.body.substr(from, upload.body.find("\r\n", from) - from);
}

nlohmann::json batchLogOf(const ReceivedUpload& upload) {
    // Exceptions are turned off, so empty or malformed text yields a discarded value. Comparisons
    // against it then fail the assertion instead of throwing out of the test.
    return nlohmann::json::parse(batchLogTextOf(upload), nullptr, false);
}

TEST_F(UploaderTest, ABatchOfThreeIsPostedByteForByte) {
    startMonitor(server().uploadUrl());
    auto& monitor = QVRequestMonitor::sharedInstance();
    monitor.setDeviceid("dev-1");
    monitor.setAdditionalParam("Other", "vendor");         // overridden by "Appstore"
    monitor.setAdditionalParam("line1\r\nline2", "note");  // written unchanged
    monitor.setAdditionalParam("kept", "");                // no key: ignored
    monitor.setAdditionalParam("gone", "extra");
    monitor.setAdditionalParam("", "extra");  // an empty value removes the key
    monitor.setMid("m1");
    accept(attributes("a1", 1000));
    // Waiting here lets the first event be built and stored with mid m1 before the identity
    // setters below run. This is why the expected body carries m1 and the fixture's original
    // keyfrom and model, not m2, k2 or x2.
    QVRequestMonitor::waitUntilIdle();
    monitor.setMid("m2");  // the batch carries the first event's identity
    monitor.setKeyfrom("k2");
    monitor.setModel("x2");
    accept(attributes("a2", 2000));
    // The third accepted event completes a group of three, which starts the upload. Its trace is
    // nested as an object and its CRLF must come out JSON-escaped.
    accept({{"api", "a3"},
            {"responseTime", 7},
            {"startTime", 3000},
            {"result", "Failed"},
            {"trace", {{"failMessage", "oops\r\n"}, {"httpCode", "500"}}}});
    // The server records the POST before the uploader handles the answer, so idle is awaited as
    // well before the store checks below.
    ASSERT_TRUE(server().waitForUploads(1));
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());

    const auto uploads = server().uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // As this body shows, setAdditionalParam takes the value first and the field name second.
    // Additional fields come first, in name order (note before vendor), then batchLog, then the
    // identity fields. Each batchLog entry gains "network":"wifi", and its keys are written in
    // sorted order.
    const std::string expected =
        "--QVRMBoundary\r\n"
        "Content-Disposition:form-data;name=\"note\"\r\n"
        "\r\n"
        "line1\r\nline2\r\n"
        "--QVRMBoundary\r\n"
        "Content-Disposition:form-data;name=\"vendor\"\r\n"
        "\r\n"
        "Appstore\r\n"
        "--QVRMBoundary\r\n"
        "Content-Disposition:form-data;name=\"batchLog\"\r\n"
        "\r\n"
        R"([{"api":"a1","network":"wifi","responseTime":5,"result":"Succeed","startTime":1000},)"
        R"({"api":"a2","network":"wifi","responseTime":5,"result":"Succeed","startTime":2000},)"
        R"({"api":"a3","network":"wifi","responseTime":7,"result":"Failed","startTime":3000,)"
        R"("trace":{"failMessage":"oops\r\n","httpCode":"500"}}])"
        "\r\n"
        "--QVRMBoundary\r\n"
        "Content-Disposition:form-data;name=\"deviceid\"\r\n"
        "\r\n"
        "dev-1\r\n"
        "--QVRMBoundary\r\n"
        "Content-Disposition:form-data;name=\"idfa\"\r\n"
        "\r\n"
        "idfa-1\r\n"
        "--QVRMBoundary\r\n"
        "Content-Disposition:form-data;name=\"product\"\r\n"
        "\r\n"
        "Pictavo-iOS\r\n"
        "--QVRMBoundary\r\n"
        "Content-Disposition:form-data;name=\"mid\"\r\n"
        "\r\n"
        "m1\r\n"
        "--QVRMBoundary\r\n"
        "Content-Disposition:form-data;name=\"keyfrom\"\r\n"
        "\r\n"
        "pictavo.2.3.0.iphonepro\r\n"
        "--QVRMBoundary\r\n"
        "Content-Disposition:form-data;name=\"model\"\r\n"
        "\r\n"
        "iPhone15,2\r\n"
        "--QVRMBoundary--";
    EXPECT_EQ(uploads[0].body, expected);
    EXPECT_EQ(uploads[0].method, "POST");
    EXPECT_EQ(uploads[0].path, "/monitor/api-monitor");
    EXPECT_EQ(uploads[0].contentType, "multipart/form-data;boundary=QVRMBoundary");
    // Content-Length counts every byte of the body, including the CRLF inside the note value, so
    // expected.size() must match exactly.
    EXPECT_EQ(uploads[0].contentLength, std::to_string(expected.size()));
    // Answered: the events are gone from the store and nothing is pending.
    EXPECT_TRUE(QVRequestMonitorUploader::existing()->database().getPendingEvents().empty());
    EXPECT_TRUE(QVRequestMonitorUploader::existing()->pendingEvents().empty());
}

TEST_F(UploaderTest, CallerReportedRequestsBecomeEvents) {
    startMonitor(server().uploadUrl());
    // As the expected batches show, the fourth field becomes startTime and the fifth responseTime.
    // The second field selects the result: 3 and 2 give Failed, 0 gives Succeed and 1 gives
    // Timeout. A Failed event with no fail message gets "<error code>_<api>", for example
    // "-1001_x".
    QVRequestMonitorCustomUploaderModel failed{"x", 3, -1001, 10, 20, nlohmann::json::object(), std::nullopt};
    // An empty fail message is treated like an absent one: this event also comes out with
    // "-1001_x".
    QVRequestMonitorCustomUploaderModel emptyMessage = failed;
    emptyMessage.failMessage = "";
    QVRequestMonitorCustomUploaderModel succeeded{
        "y", 0, 0, 30, 40, {{"k", "v"}, {"n", 1}}, std::string("ignored")};
    QVRequestMonitorCustomUploaderModel timedOut{
        "z", 1, -1001, 50, 60, nlohmann::json::object(), std::string("t")};
    // user information that cannot be written as JSON is left out
    QVRequestMonitorCustomUploaderModel message{
        "w", 2, 7, 70, 80, {{"k", std::string("\xff")}}, std::string("boom")};
    auto& monitor = QVRequestMonitor::sharedInstance();
    // Five custom events plus three reports make eight. The first six form two full batches (x, x,
    // y and z, w, r), and s and t stay pending.
    monitor.uploadCustomEvent(failed);
    monitor.uploadCustomEvent(emptyMessage);
    monitor.uploadCustomEvent(succeeded);
    monitor.uploadCustomEvent(timedOut);
    monitor.uploadCustomEvent(message);

    // Through the report service: an error fails, a time-out not cancelled times out, a cancelled
    // time-out succeeds; absent dates are now.
    const auto at = [](std::int64_t ms) { return platform::Clock::WallTime(std::chrono::milliseconds(ms)); };
    qvmonitor::QVMonitorReportServiceImpl service;
    // The error's code yields "-1009_r" and a Failed result. The expected output gives startTime
    // 100 and responseTime 150, the second date's own milliseconds.
    service.report("r", at(100), at(150), platform::UrlError{-1009, "offline"}, false, false,
                   nlohmann::json::object());
    // The -5 ms second date ends up as a responseTime of 0 in the pending list below.
    service.report("s", at(200), at(-5), std::nullopt, false, true, nlohmann::json::object());
    // With both dates absent, startTime and responseTime both take the clock's current
    // milliseconds, compared against now further down.
    service.report("t", std::nullopt, std::nullopt, std::nullopt, true, true, nlohmann::json::object());

    ASSERT_TRUE(server().waitForUploads(2));
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
    auto uploads = server().uploads();
    ASSERT_EQ(uploads.size(), 2u);
    // The two batches travel side by side: take them in the order they were made.
    if (batchLogOf(uploads[0])[0]["api"] != "x") {
        std::swap(uploads[0], uploads[1]);
    }
    // Compared as text to pin down key order and escaping. The user information becomes an escaped
    // string, and the entry whose user information holds an invalid UTF-8 byte carries no userInfo
    // key at all.
    EXPECT_EQ(
        batchLogTextOf(uploads[0]),
        R"([{"api":"x","failMessage":"-1001_x","network":"wifi","responseTime":20,"result":"Failed",)"
        R"("startTime":10},{"api":"x","failMessage":"-1001_x","network":"wifi","responseTime":20,)"
        R"("result":"Failed","startTime":10},{"api":"y","network":"wifi","responseTime":40,"result":"Succeed",)"
        R"("startTime":30,"userInfo":"{\"k\":\"v\",\"n\":1}"}])");
    EXPECT_EQ(batchLogOf(uploads[1]), (nlohmann::json{{{"api", "z"},
                                                       {"network", "wifi"},
                                                       {"responseTime", 60},
                                                       {"result", "Timeout"},
                                                       {"startTime", 50}},
                                                      {{"api", "w"},
                                                       {"failMessage", "boom"},
                                                       {"network", "wifi"},
                                                       {"responseTime", 80},
                                                       {"result", "Failed"},
                                                       {"startTime", 70}},
                                                      {{"api", "r"},
                                                       {"failMessage", "-1009_r"},
                                                       {"network", "wifi"},
                                                       {"responseTime", 150},
                                                       {"result", "Failed"},
                                                       {"startTime", 100}}}));
    // The last two wait for a third.
    const auto now = platform.clock->millisecondsSince1970();
    std::vector<nlohmann::json> pending;
    // pendingEvents holds accepted events still waiting for a group of three, not what sits in the
    // database.
    for (const auto& event : QVRequestMonitorUploader::existing()->pendingEvents()) {
        pending.push_back(event.content);
    }
    EXPECT_EQ(pending, (std::vector<nlohmann::json>{{{"api", "s"},
                                                     {"network", "wifi"},
                                                     {"responseTime", 0},
                                                     {"result", "Timeout"},
                                                     {"startTime", 200}},
                                                    {{"api", "t"},
                                                     {"network", "wifi"},
                                                     {"responseTime", now},
                                                     {"result", "Succeed"},
                                                     {"startTime", now}}}));
}

TEST_F(UploaderTest, FiveEventsSendThreeNowAndTheOtherTwoAfterARestart) {
    startMonitor(server().uploadUrl());
    // Three of the five complete a batch at once. e4 and e5 are stored but do not form a group.
    for (int i = 1; i <= 5; ++i) {
        accept(attributes("e" + std::to_string(i), static_cast<std::uint64_t>(i)));
    }
    ASSERT_TRUE(server().waitForUploads(1));
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
    auto uploads = server().uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(batchLogOf(uploads[0]).size(), 3u);
    EXPECT_EQ(batchLogOf(uploads[0])[2]["api"], "e3");
    // The store returns events in the order they were accepted, so e4 comes before e5.
    const auto stored = QVRequestMonitorUploader::existing()->database().getPendingEvents();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].content["api"], "e4");
    EXPECT_EQ(stored[1].content["api"], "e5");

    // On restart, events left from an earlier run are sent one per upload rather than held for a
    // third, giving 1 + 2 = 3 uploads in all.
    restartMonitor(server().uploadUrl());
    ASSERT_TRUE(server().waitForUploads(3));
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
    uploads = server().uploads();
    ASSERT_EQ(uploads.size(), 3u);
    std::vector<std::string> sentAlone;
    for (std::size_t i = 1; i < uploads.size(); ++i) {
        const auto list = batchLogOf(uploads[i]);
        ASSERT_EQ(list.size(), 1u);
        sentAlone.push_back(list[0]["api"]);
    }
    // The two single uploads run side by side and can arrive in either order, hence the sort.
    std::sort(sentAlone.begin(), sentAlone.end());  // sent in parallel
    EXPECT_EQ(sentAlone, (std::vector<std::string>{"e4", "e5"}));
    EXPECT_TRUE(QVRequestMonitorUploader::existing()->database().getPendingEvents().empty());
}

// Ending the monitor right after a third event: the queued work that queues the batch runs while
// the uploader still has its queue (it used to find it already gone and crash now and then).
TEST_F(UploaderTest, EndingRightAfterAThirdEventKeepsTheBatchStored) {
    const std::string downAddress = "http://127.0.0.1:1/monitor/api-monitor";  // nothing listens
    // Each round starts, accepts three events and resets at once. Uploads to the closed port fail
    // and nothing is removed, so 50 rounds of 3 must leave 150 stored events.
    for (int round = 0; round < 50; ++round) {
        startMonitor(downAddress);
        for (int i = 1; i <= 3; ++i) {
            accept(attributes("r" + std::to_string(i), static_cast<std::uint64_t>(i)));
        }
        QVRequestMonitor::resetForTesting();
    }
    // This start reads the store left by every round; its retries fail too, so the count stays at
    // 150.
    startMonitor(downAddress);
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
    EXPECT_EQ(QVRequestMonitorUploader::existing()->database().getPendingEvents().size(), 150u);
}

// Storing an accepted event never waits for upload work: a kill costs only what was accepted in
// the last moments, whatever the uploads are doing.
TEST_F(UploaderTest, AcceptedEventsAreStoredWhileTheUploadQueueIsBusy) {
    startMonitor(server().uploadUrl());
    const auto uploader = QVRequestMonitorUploader::shared();
    // Startup work finishes first, so the blocking task below is the only thing ahead on the
    // upload queue.
    ASSERT_TRUE(uploader->waitUntilIdle());
    std::promise<void> release;
    auto released = release.get_future().share();
    // The task holds the upload queue until release is set, so no upload can run while the five
    // events are accepted.
    uploader->uploadQueue().async([released] { released.wait(); });
    for (int i = 1; i <= 5; ++i) {
        accept(attributes("busy" + std::to_string(i), static_cast<std::uint64_t>(i)));
    }
    // Only the store queue is drained here. The count below proves storing does not depend on the
    // blocked upload queue.
    uploader->storeQueue().drain();  // stored, while the upload queue still waits
    EXPECT_EQ(uploader->database().pendingEventCount(), 5u);
    EXPECT_TRUE(server().uploads().empty());

    // Once released, busy1 to busy3 go out as one batch. Five stored minus the three answered
    // leaves two.
    release.set_value();
    ASSERT_TRUE(server().waitForUploads(1));
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
    ASSERT_EQ(server().uploads().size(), 1u);
    EXPECT_EQ(batchLogOf(server().uploads()[0])[0]["api"], "busy1");
    EXPECT_EQ(uploader->database().pendingEventCount(), 2u);
}

TEST_F(UploaderTest, WithTheServiceDownEventsStayStoredUntilTheNextStart) {
    // Nothing listens on port 1.
    const std::string downAddress = "http://127.0.0.1:1/monitor/api-monitor";
    startMonitor(downAddress);
    for (int i = 1; i <= 3; ++i) {
        accept(attributes("d" + std::to_string(i), static_cast<std::uint64_t>(i)));
    }
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
    // The failed POST is reported on the console, and the three events remain in the store.
    EXPECT_TRUE(platform::Console::shared().contains("qvrequest monitor upload failed"));
    EXPECT_EQ(QVRequestMonitorUploader::existing()->database().getPendingEvents().size(), 3u);
    EXPECT_TRUE(server().uploads().empty());

    // At the next start the three kept events are each sent alone, and once answered the store is
    // empty.
    restartMonitor(server().uploadUrl());
    ASSERT_TRUE(server().waitForUploads(3));
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
    for (const auto& upload : server().uploads()) {
        EXPECT_EQ(batchLogOf(upload).size(), 1u);
    }
    EXPECT_TRUE(QVRequestMonitorUploader::existing()->database().getPendingEvents().empty());
}

TEST_F(UploaderTest, OnlyADeliveredOrRefusedGroupLeavesTheStore) {
    struct Case {
        int status;
        bool kept;
    };
    // 500, 503, 408 and 429 keep the group. 200 and the refused 400 both remove it.
    for (const auto& [status, kept] : {Case{500, true}, Case{503, true}, Case{408, true}, Case{429, true},
                                       Case{200, false}, Case{400, false}}) {
        SCOPED_TRACE(status);
        // Clearing the server and setting its status before the restart means the startup send of
        // leftovers already gets this case's status.
        server().clear();
        server().uploadStatus = status;
        restartMonitor(server().uploadUrl());
        ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
        // Those kept by the case before were sent at the start; this case looks at its own.
        QVRequestMonitorUploader::existing()->database().removeEvents(
            QVRequestMonitorUploader::existing()->database().getPendingEvents());
        const auto before = server().uploads().size();
        for (int i = 1; i <= 3; ++i) {
            accept(attributes("f" + std::to_string(i), static_cast<std::uint64_t>(i)));
        }
        // before counts the uploads made at startup, so before + 1 waits just for this case's
        // batch of three.
        ASSERT_TRUE(server().waitForUploads(before + 1));
        ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
        EXPECT_EQ(QVRequestMonitorUploader::existing()->database().getPendingEvents().size(), kept ? 3u : 0u);
    }
}

TEST_F(UploaderTest, AnEventTheServiceWouldRefuseIsSetAsideAlone) {
    startMonitor(server().uploadUrl());
    accept(attributes("g1", 1));
    // An event with an empty api is set aside alone. The other three still form a complete batch
    // in their order.
    accept(attributes("", 2));  // an empty "api"
    accept(attributes("g2", 3));
    accept(attributes("g3", 4));
    ASSERT_TRUE(server().waitForUploads(1));
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
    const auto list = batchLogOf(server().uploads()[0]);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["api"], "g1");
    EXPECT_EQ(list[1]["api"], "g2");
    EXPECT_EQ(list[2]["api"], "g3");
    // The set-aside event is not left in the store either, so nothing waits to be retried.
    EXPECT_TRUE(QVRequestMonitorUploader::existing()->database().getPendingEvents().empty());
    EXPECT_TRUE(platform::Console::shared().contains("QVRequestMonitor event set aside"));
}

TEST_F(UploaderTest, EventsOfEarlierRunsGoOutAtMostTwoAtATime) {
    // With an empty upload address the six events are only stored, ready for the next start.
    startMonitor("");
    for (int i = 1; i <= 6; ++i) {
        accept(attributes("p" + std::to_string(i), static_cast<std::uint64_t>(i)));
    }
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
    // Held uploads get no answer until release, so the in-flight count stays visible.
    server().holdUploads();
    restartMonitor(server().uploadUrl());
    // Six leftovers are waiting, yet only two uploads open before answers come back.
    ASSERT_TRUE(server().waitForUploads(2));
    // A third would have been sent at once; none comes while the two wait for their answers.
    EXPECT_FALSE(server().waitForUploadsWithin(3, std::chrono::milliseconds(300)));
    server().release();
    ASSERT_TRUE(server().waitForUploads(6));
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
    // maxActiveUploads is the server's highest count of simultaneous uploads over the whole run.
    EXPECT_LE(server().maxActiveUploads(), 2);
    EXPECT_TRUE(QVRequestMonitorUploader::existing()->database().getPendingEvents().empty());
}

TEST_F(UploaderTest, CapturedRequestsTravelToTheServiceInBatchesOfThree) {
    startMonitor(server().uploadUrl());
    for (int i = 0; i < 3; ++i) {
        // Three requests loaded through the fixture make one batch. The middle one's response
        // value lands in its trace, and httpCode is written as a string.
        load(get(i == 1 ? "/api/status?value=busy" : "/api/ok?i=" + std::to_string(i)));
    }
    ASSERT_TRUE(server().waitForUploads(1));
    const auto list = batchLogOf(server().uploads()[0]);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["api"], "ok_api");
    EXPECT_EQ(list[1]["trace"]["service_status"], "busy");
    EXPECT_EQ(list[2]["httpCode"], "200");
}

TEST_F(UploaderTest, AttributeMapsWithoutTheRequiredKeysAreRejected) {
    // An empty address keeps the accepted event in the store, so it can be read back below.
    startMonitor("");
    auto withoutResult = attributes("a", 1);
    withoutResult.erase("result");
    accept(withoutResult);
    // A JSON array is not an attribute map and is rejected like the map missing result. Only the
    // third call is stored.
    accept(nlohmann::json::array());
    accept(attributes("kept", 2));
    ASSERT_TRUE(QVRequestMonitor::waitUntilIdle());
    EXPECT_TRUE(platform::Console::shared().contains("QVRequestMonitor parameters invalid"));
    const auto stored = QVRequestMonitorUploader::existing()->database().getPendingEvents();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content["api"], "kept");
}

TEST(QVRequestMonitorSerializationTest, GroupsSerialisesAndVerifies) {
    std::vector<QVRequestMonitorEvent> events;
    for (int i = 0; i < 7; ++i) {
        events.push_back({"id" + std::to_string(i), {{"api", i}}, "m", "k", "x"});
    }
    // Groups hold three events each, with the remainder last, and joined back they equal the
    // input. For 7 the sizes are 3, 3, 1, and (7 + 2) / 3 = 3 groups; 0 events give no groups.
    for (const std::size_t count : {0, 1, 3, 4, 7}) {
        SCOPED_TRACE(count);
        const std::vector<QVRequestMonitorEvent> some(events.begin(),
                                                      events.begin() + static_cast<long>(count));
        const auto groups = QVRequestMonitorSerialization::groupedEvents(some);
        std::vector<std::size_t> sizes;
        std::vector<QVRequestMonitorEvent> joined;
        for (const auto& group : groups) {
            sizes.push_back(group.size());
            joined.insert(joined.end(), group.begin(), group.end());
        }
        EXPECT_EQ(joined, some);
        EXPECT_EQ(sizes.size(), (count + 2) / 3);
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
            EXPECT_EQ(sizes[i], 3u);
        }
    }
    // No events give no serialized text. Otherwise only each event's content is written, without
    // id or identity fields.
    EXPECT_EQ(QVRequestMonitorSerialization::serializedContentFromEvents({}), std::nullopt);
    EXPECT_EQ(QVRequestMonitorSerialization::serializedContentFromEvents({events[0], events[1]}),
              R"([{"api":0},{"api":1}])");
    EXPECT_TRUE(QVRequestMonitorSerialization::shared().parameterDicFromEvents({}).empty());

    EXPECT_TRUE(QVRequestMonitorSerialization::verifyAttributes(attributes("a", 1)));
    for (const char* key : {"api", "responseTime", "startTime", "result"}) {
        auto missing = attributes("a", 1);
        missing.erase(key);
        EXPECT_FALSE(QVRequestMonitorSerialization::verifyAttributes(missing)) << key;
    }
}

TEST(QVRequestMonitorEventTest, EventsGetFreshLowerCaseIdsAndTheConfiguredIdentity) {
    auto& identity = QVRequestMonitorSerialization::shared();
    // The shared identity is reset so values set by earlier tests do not leak in; the last line
    // resets it again for the tests after this one.
    identity.reset();
    identity.setMid("m");
    // A network provider that returns nothing makes the network field an empty string.
    identity.setNetworkType([] { return std::optional<std::string>(); });
    const auto first = QVRequestMonitorEvent::eventWithAttributes(attributes("a", 1));
    const auto second = QVRequestMonitorEvent::eventWithAttributes(attributes("a", 1));
    ASSERT_TRUE(first && second);
    // Each id has the lower-case form of a random version-4 UUID, and two calls give different
    // ids.
    EXPECT_THAT(first->eventId, ::testing::MatchesRegex(
                                    "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    EXPECT_NE(first->eventId, second->eventId);
    EXPECT_EQ(first->content["network"], "");  // the provider returned none
    EXPECT_EQ(first->mid, "m");
    EXPECT_EQ(first->keyfrom, "");
    EXPECT_EQ(first->model, "");
    // A map with only api fails validation, so no event is made.
    EXPECT_EQ(QVRequestMonitorEvent::eventWithAttributes({{"api", "a"}}), std::nullopt);
    identity.reset();
}

}  // namespace
}  // namespace monitor_test
