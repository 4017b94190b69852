// The wire formats, checked on the receiving side: a loopback server records each upload as it
// arrived over real HTTP.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "brindlestat/QVStatsUploader.h"
#include "tests/unit/analytics/AnalyticsTestSupport.h"

namespace analytics_test {
namespace {

using brindlestat::QVStats;
using brindlestat::QVStatsUtils;
using nlohmann::json;
using platform::ReachabilityStatus;

// A loopback port nobody listens on: connecting to it ends at once with a transport error.
int closedPort() {
    // Binding to port 0 lets the system pick a free loopback port, which getsockname reads back.
    // Closing the socket before returning leaves nothing listening there. If bind or getsockname
    // fails, the result stays 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

class UploaderTest : public AnalyticsTest {
  protected:
    // Uploads in these tests leave the process over HTTP and land in the collector below, so each
    // test inspects the request as it was received.
    UploaderTest() { useRealNetwork(); }

    // A client whose records wait for an explicit upload.
    std::shared_ptr<QVStats> offlineClient(const std::function<void(QVStats&)>& configure = {}) {
        // Setup forces one upload. With the network unreachable and the collector answering 500,
        // sdk_app_started stays in the store, so every test starts with exactly one stored record.
        platform.reachability->statusValue = ReachabilityStatus::NotReachable;
        collector.setStatus(500);  // the upload that setup forces keeps its record
        auto client = setUpClient([&](QVStats& stats) {
            stats.setReceiverUrl(collector.url());
            stats.setLogServer(collector.url());
            // Fifty is above the handful of records any test here logs, so nothing is sent until a
            // test calls forceUpload.
            stats.setUploadMinNum(50);
            if (configure) {
                configure(stats);
            }
        });
        // The forced upload is answered while the status is still 500; switching to 200 before it
        // finishes could let that upload delete the record.
        drain();
        collector.setStatus(200);
        platform.reachability->statusValue = ReachabilityStatus::ViaWiFi;
        return client;
    }

    // Returns how many requests the collector received during one forced upload, so tests can
    // assert that exactly one went out.
    std::size_t uploadAndWait(QVStats& client) {
        const auto before = collector.requests().size();
        client.forceUpload();
        drain();
        return collector.requests().size() - before;
    }

    LoopbackCollector collector;
};

TEST_F(UploaderTest, NormalFormatCarriesExactlyThreeFieldsAndTheDocument) {
    auto client = offlineClient([](QVStats& stats) {
        stats.setGlobalHeaders(QVStats::Headers{{"X-Trace", "t-1"}});
        stats.setLogServer("http://127.0.0.1:18080/sdk-log");  // carried inside, not used as address
    });
    // The 500 keeps sdk_app_started, so the next upload at 200 must carry it again together with
    // "second": a batch of two, oldest first.
    collector.setStatus(500);
    ASSERT_EQ(uploadAndWait(*client), 1u);  // sdk_app_started alone
    client->onEvent("second", {{"k", "v"}}, 5);
    drain();
    collector.setStatus(200);
    ASSERT_EQ(uploadAndWait(*client), 1u);

    const auto request = collector.requests().back();
    const auto fields = formFields(request.body);
    // Three fields and no more; the names are compared as a set, so their order in the body does
    // not matter.
    ASSERT_EQ(fields.size(), 3u);
    std::set<std::string> names;
    for (const auto& [name, value] : fields) {
        names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"sfv", "s", "encode"}));
    EXPECT_EQ(formField(request.body, "sfv"), "1.1");
    EXPECT_EQ(formField(request.body, "encode"), "1");
    const auto s = *formField(request.body, "s");
    const json document = json::parse(s);
    EXPECT_EQ(s, document.dump());  // compact
    EXPECT_EQ(document["server_url"], "http://127.0.0.1:18080/sdk-log");
    ASSERT_EQ(document["batchLog"].size(), 2u);
    EXPECT_EQ(document["batchLog"][0]["event_id"], "sdk_app_started");
    const auto& second = document["batchLog"][1];
    EXPECT_EQ(second["event_id"], "second");
    // The numeric event value 5 arrives as the string "5". A client without a user sends the
    // string "null" as userid, not JSON null.
    EXPECT_EQ(second["event_value"], "5");
    EXPECT_EQ(second["ex"], json({{"k", "v"}}));
    EXPECT_EQ(second["network"], "WIFI");
    EXPECT_TRUE(second["uts"].is_string());
    EXPECT_EQ(document["sdk"]["userid"], "null");
    EXPECT_EQ(document["sdk"]["appKey"], "Pictavo_ios");

    EXPECT_EQ(request.headers.find("X-Trace")->second, "t-1");
    // Content-Length must equal the byte size of the body as received, escapes included.
    EXPECT_EQ(request.headers.find("Content-Length")->second, std::to_string(request.body.size()));
    EXPECT_TRUE(stored().empty());
}

TEST_F(UploaderTest, StatusesOtherThan200DeleteNothing) {
    auto client = offlineClient();

    // (400, 413 and 422 refuse a batch for good: see DeliveryTests.)
    for (const int status : {201, 204, 408, 429, 500}) {
        collector.setStatus(status);
        ASSERT_EQ(uploadAndWait(*client), 1u) << status;
        EXPECT_EQ(stored().size(), 1u) << status;
    }
    collector.setStatus(200);
    ASSERT_EQ(uploadAndWait(*client), 1u);
    EXPECT_TRUE(stored().empty());
}

TEST_F(UploaderTest, NoAnswerKeepsTheRecordsAndReleasesTheQueue) {
    auto client = offlineClient();
    // The closed port ends the upload with a transport error and no HTTP answer, so the record
    // stays. The upload that follows to the collector still goes out, which shows the failed one
    // did not leave the queue busy.
    client->setReceiverUrl("http://127.0.0.1:" + std::to_string(closedPort()) + "/sdk-log");
    client->forceUpload();
    drain();
    EXPECT_EQ(stored().size(), 1u);
    client->setReceiverUrl(collector.url());
    ASSERT_EQ(uploadAndWait(*client), 1u);
    EXPECT_TRUE(stored().empty());
}

TEST_F(UploaderTest, AnUploadWaitingForItsAnswerDoesNotHoldTheQueue) {
    auto client = offlineClient();
    const auto before = collector.requests().size();
    // The collector leaves the next request unanswered until release, so that upload stays in
    // flight while the test goes on.
    collector.hold();
    client->forceUpload();
    ASSERT_TRUE(collector.waitForRequests(before + 1));
    // Logged while the upload waits for its answer: stored at once.
    client->onEvent("meanwhile", nullptr);
    client->forceUpload();  // one upload at a time: asks for another after this one
    // Draining only the post queue stores "meanwhile" and handles the second forceUpload without
    // waiting on the held request.
    client->postQueue()->drain();
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"sdk_app_started", "meanwhile"}));
    // Still one request: the second forceUpload sent nothing while the first was waiting for its
    // answer.
    EXPECT_EQ(collector.requests().size(), before + 1);
    // Releasing answers the held upload with the 200 that offlineClient set, which deletes
    // sdk_app_started. The upload asked for meanwhile then sends the one remaining record.
    collector.release();
    drain();
    EXPECT_TRUE(stored().empty());
    ASSERT_EQ(collector.requests().size(), before + 2);
    const json document = uploadDocument(collector.requests()[before + 1].body);
    EXPECT_EQ(document["batchLog"][0]["event_id"], "meanwhile");
}

TEST_F(UploaderTest, LegacyFormatFlattensRecordsAndCountsThem) {
    auto client = offlineClient([](QVStats& stats) {
        stats.setLegacyMode(true);
        stats.setDeviceID("dev-7");
    });
    ASSERT_EQ(stored().size(), 1u);  // sdk_app_started, with its local date
    client->onEvent("two", {{"a", "1"}});
    client->onEvent("three", nullptr, 3);
    drain();
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(uploadAndWait(*client), 1u);

    const auto body = collector.requests().back().body;
    // count equals the number of stored rows, three here.
    EXPECT_EQ(formField(body, "count"), "3");
    // The legacy batchLog field holds each row's stored params, stringified, joined with commas
    // inside brackets, in row order.
    std::string expected = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        expected += (i > 0 ? "," : "") + QVStatsUtils::stringify(rows[i].params);
    }
    expected += "]";
    EXPECT_EQ(formField(body, "batchLog"), expected);
    const auto records = json::parse(*formField(body, "batchLog"));
    // Attributes sit at the top level of each legacy record rather than under ex.
    EXPECT_EQ(records[1]["a"], "1");
    EXPECT_FALSE(records[1].contains("ex"));
    EXPECT_EQ(records[0]["date"], "2026-01-01 00:00:00");
    EXPECT_EQ(formField(body, "method"), "batchLog");
    EXPECT_EQ(formField(body, "vendor"), "appstore");
    EXPECT_EQ(formField(body, "model"), "iPhone");
    EXPECT_EQ(formField(body, "mid"), "17.2");
    EXPECT_EQ(formField(body, "screen"), "390x844");
    // The device ID set above fills both imei and deviceid.
    EXPECT_EQ(formField(body, "imei"), "dev-7");
    EXPECT_EQ(formField(body, "deviceid"), "dev-7");
    EXPECT_EQ(formField(body, "sdk_idfv"), "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(formField(body, "sdk_userid"), "null");
    EXPECT_EQ(formField(body, "sdk_screen"), "390,844");
    // There is no s field: the legacy body does not carry the normal format's document.
    EXPECT_FALSE(formField(body, "s").has_value());
    EXPECT_TRUE(stored().empty());
}

TEST_F(UploaderTest, ValuesThatLookLikeFormSyntaxCannotSplitAField) {
    auto client = offlineClient();
    const std::string tricky = "a&b=c+d %26 é";
    client->setCategory(tricky);
    client->onEvent("tricky", {{"value", tricky}});
    drain();
    ASSERT_EQ(uploadAndWait(*client), 1u);
    const auto body = collector.requests().back().body;
    // The normal body has three fields, so two '&' and three '=' mean every '&' and '=' from the
    // category and the attribute was escaped. With no '+' and no space left, spaces were written
    // as %20 and '+' itself was escaped.
    EXPECT_EQ(std::count(body.begin(), body.end(), '&'), 2);
    EXPECT_EQ(std::count(body.begin(), body.end(), '='), 3);
    EXPECT_EQ(body.find('+'), std::string::npos);
    EXPECT_EQ(body.find(' '), std::string::npos);
    const auto document = uploadDocument(body);
    EXPECT_EQ(document["category"], tricky);
    EXPECT_EQ(document["batchLog"][1]["ex"]["value"], tricky);
}

TEST_F(UploaderTest, FormBodyEscapesNamesAndValues) {
    // Names are escaped as well as values, and spaces become %20; an empty list gives an empty
    // body.
    EXPECT_EQ(brindlestat::QVStatsUploader::formBody({{"a b", "1&2"}, {"c", "x=y"}}), "a%20b=1%262&c=x%3Dy");
    EXPECT_EQ(brindlestat::QVStatsUploader::formBody({}), "");
}

}  // namespace
}  // namespace analytics_test
