// The operator's failure switches, seen by a client over real sockets.

#include "TestServer.h"

namespace refserver::test {
namespace {

// The tags endpoint is the target of the per-mode checks.
constexpr const char* kTags = "/interaiimg/api/homepage/img/tags";
const std::set<std::string> kAcceptedTypes = {"application/json", "text/html",       "text/json",
                                              "text/plain",       "text/javascript", "text/xml"};

class FaultTest : public ::testing::Test {
  protected:
    // Clears every fault through the admin client after each test, since all tests share one
    // server and a leftover fault would hit the next test.
    void TearDown() override { adminClient(shared().port()).Delete("/admin/faults"); }
    // The fatal assertion returns only from this helper, so the test body runs on even when the
    // fault was refused.
    void setFault(const json& fault) { ASSERT_EQ(api.postJson("/admin/faults", fault)["code"], 0) << fault; }
    Api api{shared().port()};
};

// Keeps the type before any parameters, unchanged in case and spacing; the result must hold a
// response.
std::string mediaOf(const httplib::Result& result) {
    const std::string type = result->get_header_value("Content-Type");
    return type.substr(0, type.find(';'));
}

// Each fault has a count of one, so the single request after it uses it up; the last two calls
// show the endpoint answering code 0 and the fault list empty.
TEST_F(FaultTest, EachModeMisbehavesOnceAndThenTheEndpointAnswersNormally) {
    setFault({{"path", kTags}, {"mode", "status500"}, {"times", 1}});
    auto result = api.get(kTags);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);
    EXPECT_GE(result->body.size(), 10000u);

    setFault({{"path", kTags}, {"mode", "badContentType"}, {"times", 1}});
    result = api.get(kTags);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_FALSE(kAcceptedTypes.count(mediaOf(result)) || mediaOf(result).rfind("image/", 0) == 0)
        << mediaOf(result);

    setFault({{"path", kTags}, {"mode", "notJson"}, {"times", 1}});
    result = api.get(kTags);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_TRUE(kAcceptedTypes.count(mediaOf(result)));
    EXPECT_TRUE(json::parse(result->body, nullptr, false).is_discarded());

    setFault({{"path", kTags}, {"mode", "codeNonZero"}, {"code", 7}, {"times", 1}});
    EXPECT_EQ(api.getJson(kTags)["code"], 7);

    // drop closes the connection without an answer, so the client gets no result.
    setFault({{"path", kTags}, {"mode", "drop"}, {"times", 1}});
    result = api.get(kTags);
    EXPECT_FALSE(result);

    EXPECT_EQ(api.getJson(kTags)["code"], 0);
    EXPECT_TRUE(api.getJson("/admin/faults")["data"]["faults"].empty());
}

TEST_F(FaultTest, DelayHoldsTheAnswerPastTheClientsTimeout) {
    setFault({{"path", kTags}, {"mode", "delay"}, {"delayMs", 1500}, {"times", 1}});
    auto slow = client(shared().port());
    // The client waits 200 ms for a read while the fault holds the answer for 1500 ms, so the read
    // fails; the fault's one use is spent on that request and the next request answers normally.
    slow.set_read_timeout(0, 200000);
    const auto result = slow.Get(kTags);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), httplib::Error::Read);
    EXPECT_EQ(api.getJson(kTags)["code"], 0);
}

TEST_F(FaultTest, AFaultWithoutACountLastsUntilTurnedOffAndAppliesBelowItsPathAndToItsMethodOnly) {
    // A fault without times keeps firing until set off and covers paths and queries below its own
    // path, but not /statusx, which lies outside it and gets 404.
    setFault({{"path", "/interaiimg/api/sticker/status"}, {"mode", "status500"}});
    EXPECT_EQ(api.get("/interaiimg/api/sticker/status/abc?imei=x")->status, 500);
    EXPECT_EQ(api.get("/interaiimg/api/sticker/status?imei=x")->status, 500);
    EXPECT_EQ(api.get("/interaiimg/api/sticker/statusx")->status, 404);
    setFault({{"path", "/interaiimg/api/sticker/status"}, {"mode", "off"}});
    // Once the fault is off the route answers for itself, and abc is no task.
    EXPECT_EQ(api.get("/interaiimg/api/sticker/status/abc?imei=x")->status, 404);

    setFault({{"path", "/interaiimg/api/homepage/img/boards"},
              {"method", "DELETE"},
              {"mode", "codeNonZero"},
              {"code", 3}});
    // The DELETE-only fault leaves GET alone and, having no count, fires on both DELETE calls.
    EXPECT_EQ(api.getJson("/interaiimg/api/homepage/img/boards?imei=x")["code"], 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(
            body(client(shared().port()).Delete("/interaiimg/api/homepage/img/boards/x?imei=x"))["code"], 3);
    }
}

TEST_F(FaultTest, UnusableFaultRequestsAreRefused) {
    // Each request breaks one rule: no path, a relative path, an admin path, an unknown mode, a
    // zero code, a negative or string delay, a zero count and an unsupported method; all get 400
    // and none is stored.
    const std::vector<json> bad = {
        {{"mode", "status500"}},
        {{"path", "interaiimg"}, {"mode", "status500"}},
        {{"path", "/admin/tasks"}, {"mode", "drop"}},
        {{"path", kTags}, {"mode", "explode"}},
        {{"path", kTags}, {"mode", "codeNonZero"}, {"code", 0}},
        {{"path", kTags}, {"mode", "delay"}, {"delayMs", -1}},
        {{"path", kTags}, {"mode", "delay"}, {"delayMs", "1000"}},
        {{"path", kTags}, {"mode", "status500"}, {"times", 0}},
        {{"path", kTags}, {"mode", "status500"}, {"method", "PATCH"}},
    };
    for (const auto& fault : bad) {
        expectJsonError(adminClient(shared().port()).Post("/admin/faults", fault.dump(), "application/json"),
                        400, fault.dump());
    }
    EXPECT_TRUE(api.getJson("/admin/faults")["data"]["faults"].empty());
}

}  // namespace
}  // namespace refserver::test
