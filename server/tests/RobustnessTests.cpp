// Malformed requests of every kind: each gets an error (or a closed connection), and afterwards the
// server still answers and its stored state is unchanged.

#include "TestServer.h"

namespace refserver::test {
namespace {

// Everything a client or the disk can observe, taken before and after the bad requests so that any
// change shows up as a mismatch.
struct Snapshot {
    json tasks;
    json catalogue;
    json analytics;
    json monitor;
    std::set<std::string> entries;  // of the data directory and its files directory

    // Asks each list for up to 10000 records, so records past the default page size are compared
    // too.
    static Snapshot take(const Api& api) {
        Snapshot s;
        s.tasks = api.getJson("/admin/tasks?limit=10000")["data"];
        s.catalogue = api.getJson("/interaiimg/api/homepage/img/tags")["data"];
        s.analytics = api.getJson("/admin/analytics?limit=10000")["data"];
        s.monitor = api.getJson("/admin/monitor?limit=10000")["data"];
        // Only names directly inside the data directory and its files folder are recorded,
        // relative to the data directory (e.g. "files/x.jpg"); file contents are not compared.
        for (const auto& dir : {shared().dataDir(), shared().dataDir() / "files"}) {
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                s.entries.insert(entry.path().lexically_relative(shared().dataDir()).string());
            }
        }
        return s;
    }
};

// Runs against the shared server, so earlier tests' tasks are still present.
TEST(Robustness, MalformedRequestsAreRefusedAndLeaveTheServerAndItsStateIntact) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    // Settle earlier work so the snapshot is stable.
    api.submitSticker(device, makeJpeg(32, 32, 50));
    const json tasks = api.getJson("/admin/tasks?limit=10000")["data"]["tasks"];
    for (const auto& task : tasks) {
        api.waitForOutcome(task["processId"].get<std::string>());
    }
    const Snapshot before = Snapshot::take(api);
    const int port = shared().port();
    auto c = client(port);
    auto a = adminClient(port);

    // `what` labels each failure message so a failing case can be told apart.
    struct Case {
        std::string what;
        httplib::Result result;
    };
    std::vector<Case> cases;
    // Multipart cases declare boundary XyZ and then break it: no boundary, another boundary, no
    // closing boundary, or a broken part header.
    const std::string multipart = "multipart/form-data; boundary=XyZ";
    cases.push_back({"form of garbage", c.Post("/interaiimg/api/sticker/generate", "%%%&&&===%zz",
                                               "application/x-www-form-urlencoded")});
    cases.push_back({"multipart without boundary",
                     c.Post("/interaiimg/api/baby/generate", "--XyZ\r\n", "multipart/form-data")});
    cases.push_back({"multipart with another boundary",
                     c.Post("/interaiimg/api/baby/generate",
                            "--abc\r\nContent-Disposition: form-data; name=\"imei\"\r\n\r\nx\r\n--abc--",
                            multipart.c_str())});
    cases.push_back(
        {"multipart never closed",
         c.Post("/interaiimg/api/baby/generate",
                "--XyZ\r\nContent-Disposition: form-data; name=\"fatherImage\"; filename=\"a.jpg\"\r\n\r\n" +
                    std::string(5000, 'x'),
                multipart.c_str())});
    cases.push_back({"multipart header without colon",
                     c.Post("/interaiimg/api/hug/generate", "--XyZ\r\nbroken header\r\n\r\nx\r\n--XyZ--",
                            multipart.c_str())});
    // One hundred "faces" parts, all naming the same file URL.
    std::string manyParts;
    for (int i = 0; i < 100; ++i) {
        manyParts +=
            "--XyZ\r\nContent-Disposition: form-data; name=\"faces\"\r\n\r\nhttp://x/files/a.jpg\r\n";
    }
    cases.push_back({"a hundred parts",
                     c.Post("/interaiimg/api/hug/generate", manyParts + "--XyZ--", multipart.c_str())});
    cases.push_back(
        {"unquoted filename with quote",
         c.Post("/interaiimg/api/baby/generate",
                "--XyZ\r\nContent-Disposition: form-data; name=\"a\"; filename=\"x\r\n\r\nx\r\n--XyZ--",
                multipart.c_str())});
    cases.push_back({"JSON for a form endpoint",
                     c.Post("/api/user/email-event-info", "{\"emailEventId\": 5}", "application/json")});
    cases.push_back({"upload with a huge token",
                     c.Post("/ai-home/file/new", httplib::Headers{{"Authorization", std::string(6000, 'a')}},
                            "x", "image/jpeg")});
    // Encoded "../" segments in the task id must not reach the database file.
    cases.push_back(
        {"status with dot segments", c.Get("/interaiimg/api/sticker/status/..%2F..%2Flumora.db?imei=x")});
    cases.push_back({"status with a huge id",
                     c.Get("/interaiimg/api/baby/status/" + std::string(5000, 'a') + "?imei=x")});
    // The length does not fit in 64 bits.
    cases.push_back({"board with a huge length",
                     c.Get("/interaiimg/api/homepage/img/boards?imei=x&length=99999999999999999999")});
    cases.push_back(
        {"board with an array imei", c.Get("/interaiimg/api/homepage/img/boards?imei[]=x&length=5")});
    cases.push_back({"admin body of wrong types",
                     a.Post("/admin/stage-seconds", "{\"seconds\": \"many\"}", "application/json")});
    // 50000 levels of nested arrays.
    cases.push_back({"admin body nested too deep",
                     a.Post("/admin/remote-config", std::string(50000, '[') + std::string(50000, ']'),
                            "application/json")});
    cases.push_back({"admin catalogue of wrong types",
                     a.Post("/admin/catalogue", "{\"tags\": {\"a\": 1}}", "application/json")});
    cases.push_back(
        {"admin fault not JSON", a.Post("/admin/faults", "mode=drop", "application/x-www-form-urlencoded")});
    cases.push_back({"admin list with a negative limit", a.Get("/admin/tasks?limit=-5")});
    cases.push_back({"unknown endpoint", c.Get("/etc/passwd")});
    cases.push_back({"traversal to the database", c.Get("/files/../lumora.db")});
    // Each case needs an answer rather than a dropped connection, a 4xx status and a JSON object
    // whose "code" is nonzero; value() yields 0 for a missing code, which fails the check.
    for (const auto& k : cases) {
        ASSERT_TRUE(k.result) << k.what;
        EXPECT_GE(k.result->status, 400) << k.what << ": " << k.result->body;
        EXPECT_LT(k.result->status, 500) << k.what << ": " << k.result->body;
        const json answer = body(k.result);
        EXPECT_TRUE(answer.is_object() && answer.value("code", 0) != 0) << k.what << ": " << k.result->body;
    }

    // Raw bytes are sent on a socket because the HTTP client only builds well-formed requests;
    // these carry bodies shorter than declared, oversized lengths, broken chunks or non-HTTP
    // input.
    const std::vector<std::pair<std::string, std::string>> raw = {
        {"truncated form body",
         "POST /interaiimg/api/sticker/generate HTTP/1.1\r\nHost: x\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\n"
         "Content-Length: 1000\r\n\r\nimei=x&prompt=a"},
        {"truncated upload",
         "POST /ai-home/file/new HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\nContent-Length: "
         "500000\r\n\r\n\xff\xd8\xff"},
        {"declared length over the limit",
         "POST /ai-home/file/new HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\nabc"},
        {"broken chunked body",
         "POST /sdk-log HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"},
        {"not HTTP", "HELLO THERE\r\n\r\n"},
        {"binary noise", std::string("\x00\x01\x02\xff\xfe\r\n\r\n", 9)},
        {"header without end", "GET /lookup?id=1 HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(100000, 'a')},
    };
    // An empty answer means the server closed the connection, which is accepted; any answer must
    // be a 4xx status line.
    for (const auto& [what, bytes] : raw) {
        const std::string answer = rawExchange(port, bytes);
        if (!answer.empty()) {
            EXPECT_EQ(answer.rfind("HTTP/1.1 4", 0), 0u) << what << ": " << answer.substr(0, 200);
        }
    }

    // The server must still serve a normal request after all of the above.
    EXPECT_EQ(api.getJson("/remote-config").is_object(), true);
    const Snapshot after = Snapshot::take(api);
    EXPECT_EQ(after.tasks, before.tasks);
    EXPECT_EQ(after.catalogue, before.catalogue);
    EXPECT_EQ(after.analytics, before.analytics);
    EXPECT_EQ(after.monitor, before.monitor);
    EXPECT_EQ(after.entries, before.entries);
}

}  // namespace
}  // namespace refserver::test
