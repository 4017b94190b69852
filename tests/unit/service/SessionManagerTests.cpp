/*
 * Tests the session manager's HTTP client against a loopback server that records each request.
 * Covered: which content types and statuses succeed, how answers unwrap into envelope results, and
 * how GET and DELETE put merged parameters in the query while POST sends a form, JSON or multipart
 * body. Also checked: handlers run on the main queue, and none runs after the manager is reset.
 * One RecordingServer serves the whole suite and is cleared before each test. Each test resets the
 * shared manager, configer and account instances and installs a fresh test platform with a fixed
 * IDFA and version. perform() starts one request and drives the main queue until a handler fills
 * an Outcome.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "Pictavo/Managers/LXAccountManager.h"
#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/SharedInstance.h"
#include "Platform/testing/TestPlatform.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/SuiteShared.h"

namespace {

using namespace pictavo;
using nlohmann::json;
using namespace std::string_literals;

// A loopback HTTP server that answers each path as the test tells it and records every request as
// it arrived: method, target (path and raw query), headers, raw body, and the parts of a multipart
// body in arrival order.
class RecordingServer {
  public:
    // By default a path answers 200 with a code-0 envelope, so any path without an explicit answer
    // succeeds. A nullopt contentType sends the body with no Content-Type header.
    struct Answer {
        int status = 200;
        std::optional<std::string> contentType = std::string("application/json");
        std::string body = R"({"code":0,"data":{}})";
    };
    // One multipart part as received; fileName and contentType stay empty for plain fields.
    struct Part {
        std::string name, fileName, contentType, content;
    };
    struct Recorded {
        std::string method, path, target;
        httplib::Headers headers;
        std::string body;
        std::vector<Part> parts;
        // Returns empty text for a missing header, so tests can assert absence by comparing with
        // "".
        std::string header(const std::string& name) const {
            const auto it = headers.find(name);
            return it == headers.end() ? "" : it->second;
        }
    };

    void start() {
        server_.Get(".*",
                    [this](const httplib::Request& req, httplib::Response& res) { serve(req, res, {}, {}); });
        const auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
            std::string body;
            std::vector<Part> parts;
            // Multipart bodies arrive part by part. The first callback opens a Part from that
            // part's headers, and the second appends content to the part opened last. Other bodies
            // accumulate as raw text.
            if (req.is_multipart_form_data()) {
                reader(
                    [&](const httplib::MultipartFormData& file) {
                        parts.push_back({file.name, file.filename, file.content_type, ""});
                        return true;
                    },
                    [&](const char* data, size_t length) {
                        // Relies on the header callback having run for the current part before any
                        // of its content arrives.
                        parts.back().content.append(data, length);
                        return true;
                    });
            } else {
                reader([&](const char* data, size_t length) {
                    body.append(data, length);
                    return true;
                });
            }
            serve(req, res, std::move(body), std::move(parts));
        };
        // POST and DELETE share the body reader, so a DELETE body would be recorded like a POST
        // body.
        server_.Post(".*", withBody);
        server_.Delete(".*", withBody);
        http_.start();
    }

    void stop() {
        // Releasing first lets a handler waiting on a held path return instead of blocking the
        // shutdown for up to 20 s.
        release();
        http_.stop();
    }

    std::string url(const std::string& path) const { return http_.url(path); }

    // Answers are keyed by path without query, matching req.path in serve().
    void answer(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    // Requests to `path` wait until release().
    void hold(const std::string& path) {
        // One path is held at a time; a new call replaces the previous path and re-arms the wait.
        std::lock_guard lock(mutex_);
        held_ = path;
        released_ = false;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    std::vector<Recorded> requests() const {
        std::lock_guard lock(mutex_);
        // Returns a copy under the lock, so the caller can read while server threads keep
        // appending.
        return recorded_;
    }
    // Waits (bounded) until `count` requests have arrived / `count` held requests have been answered.
    bool waitForRequests(std::size_t count) {
        // Bounded at 20 s; returns false on timeout, so a test fails rather than hangs.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return recorded_.size() >= count; });
    }
    bool waitForFinishedHolds(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return finishedHolds_ >= count; });
    }
    // Clears per-test state; with held_ empty no path waits, whatever released_ holds.
    void clear() {
        std::lock_guard lock(mutex_);
        recorded_.clear();
        answers_.clear();
        held_.clear();
        finishedHolds_ = 0;
    }

  private:
    void serve(const httplib::Request& req, httplib::Response& res, std::string body,
               std::vector<Part> parts) {
        Answer answer;
        {
            std::unique_lock lock(mutex_);
            // The request is recorded and waiters notified before any hold, so waitForRequests
            // sees a held request while it is still waiting.
            recorded_.push_back(
                {req.method, req.path, req.target, req.headers, std::move(body), std::move(parts)});
            changed_.notify_all();
            if (const auto it = answers_.find(req.path); it != answers_.end()) {
                answer = it->second;
            }
            if (!held_.empty() && req.path == held_) {
                // wait_for drops the mutex while waiting, so answer(), release() and other
                // requests can proceed. After 20 s without a release, the request continues and
                // still counts as finished.
                changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
                ++finishedHolds_;
                changed_.notify_all();
            }
        }
        // The response is built from the copied Answer outside the lock.
        res.status = answer.status;
        if (answer.contentType) {
            res.set_content(answer.body, answer.contentType->c_str());
        } else {
            res.body = answer.body;
        }
    }

    lumora_testing::LoopbackHttpServer http_;
    // Declared after http_, so the reference binds only once the loopback server exists.
    httplib::Server& server_ = http_.routes();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Answer> answers_;
    std::vector<Recorded> recorded_;
    std::string held_;
    // True while nothing is held, so a hold must set it false before requests wait.
    bool released_ = true;
    std::size_t finishedHolds_ = 0;
};

// What a handler saw: done marks that either handler ran, succeeded tells which one, and
// onMainQueue records whether it ran on the main queue.
struct Outcome {
    bool done = false;
    bool succeeded = false;
    bool onMainQueue = false;
    std::optional<json> answer;
    LXSessionError error;
    LXSessionTask task;
};

class SessionManagerTest : public ::testing::Test {
  protected:
    // Started once for the suite; per-test isolation comes from clear() in SetUp, not from
    // restarting.
    static void SetUpTestSuite() { server.make()->start(); }
    static void TearDownTestSuite() {
        server->stop();
        server.destroy();
    }

    void SetUp() override {
        server->clear();
        resetSingletons();
        platform = std::make_unique<platform::testing::TestPlatform>();
        platform->install();
        // The fixed IDFA and version appear as the imei and keyfrom defaults that the query and
        // body checks expect.
        LXAccountManager::shareInstance().setIDFA("TEST-IMEI");
        setVersion("2.3.4");
    }
    void TearDown() override {
        resetSingletons();
        platform.reset();
    }
    static void resetSingletons() {
        platform::SharedInstance<LXSessionManager>::reset();
        platform::SharedInstance<LXServerConfiger>::reset();
        platform::SharedInstance<LXAccountManager>::reset();
    }

    void setVersion(const std::optional<std::string>& version) {
        // The version comes from CFBundleShortVersionString in this file; removing the file tests
        // the missing-version fallback.
        const auto info = platform->bundleDir / "Info.json";
        if (version) {
            std::ofstream(info) << json{{"CFBundleShortVersionString", *version}}.dump();
        } else {
            std::filesystem::remove(info);
        }
    }

    // Starts one request with handlers that record the outcome, and runs the main queue until it ends.
    Outcome perform(const std::function<void(LXSessionSuccess, LXSessionFailure)>& start) {
        // The outcome is shared so the handlers' copies stay valid whenever they run. runUntil
        // reports through EXPECT if the queue stops before a handler has run.
        auto outcome = std::make_shared<Outcome>();
        auto queue = platform->mainQueue;
        start(
            [outcome, queue](const LXSessionTask& task, const std::optional<json>& answer) {
                *outcome = {true, true, queue->isMain(), answer, {}, task};
            },
            [outcome, queue](const LXSessionTask& task, const LXSessionError& error) {
                *outcome = {true, false, queue->isMain(), std::nullopt, error, task};
            });
        EXPECT_TRUE(platform->mainQueue->runUntil([&] { return outcome->done; }));
        return *outcome;
    }
    // Sends the parameters as given, without merging in the defaults.
    Outcome get(const std::string& path, const json& parameters = json::object()) {
        return perform([&](LXSessionSuccess ok, LXSessionFailure failed) {
            LXSessionManager::shareInstance().GET(server->url(path), parameters, std::move(ok),
                                                  std::move(failed));
        });
    }

    inline static pictavo::testing::SuiteShared<RecordingServer> server;
    std::unique_ptr<platform::testing::TestPlatform> platform;
};

const std::string kEnvelope = R"({"code":0,"data":{"x":1}})";

// Accepted: application/json, text/html with or without parameters, uppercase forms, text/plain,
// javascript and xml, and image/png and jpeg. Anything else fails with a decode error whose
// description names the content type as unacceptable; a bare "image" has no subtype and is
// refused.
TEST_F(SessionManagerTest, AcceptsOnlyTheListedContentTypes) {
    struct Case {
        std::string contentType;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"application/json", true},
        {"text/html", true},
        {"text/html; charset=utf-8", true},
        {"TEXT/JSON", true},
        {"text/plain", true},
        {"text/javascript", true},
        {"text/xml", true},
        {"image/png", true},
        {"image/jpeg", true},
        {"application/octet-stream", false},
        {"text/css", false},
        {"application/xml", false},
        {"image", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        server->answer("/type", {200, c.contentType, kEnvelope});
        const auto outcome = get("/type");
        EXPECT_EQ(outcome.succeeded, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(outcome.answer, json::parse(kEnvelope));
        } else {
            EXPECT_EQ(outcome.error.code, platform::url_error::kCannotDecodeContentData);
            EXPECT_NE(outcome.error.description.find("unacceptable content-type"), std::string::npos);
        }
    }
}

TEST_F(SessionManagerTest, StatusBodyAndEmptyAnswers) {
    struct Case {
        std::string name;
        RecordingServer::Answer answer;
        bool succeeded;
        int errorCode;
    };
    // A non-2xx status fails as a bad response even with a valid envelope, and a 302 without
    // Location is not followed. A 200 with non-JSON or truncated JSON fails as a JSON reading
    // error. An empty body succeeds with no answer, even a 204 without a type, but a refused type
    // still fails when the body is empty.
    const std::vector<Case> cases = {
        {"404", {404, "application/json", kEnvelope}, false, platform::url_error::kBadServerResponse},
        {"500 long",
         {500, "text/html", std::string(100000, 'x')},
         false,
         platform::url_error::kBadServerResponse},
        {"302 without location",
         {302, "application/json", kEnvelope},
         false,
         platform::url_error::kBadServerResponse},
        {"not json", {200, "text/html", "<html>busy</html>"}, false, kLXJsonReadingErrorCode},
        {"truncated json", {200, "application/json", R"({"code":0,)"}, false, kLXJsonReadingErrorCode},
        {"empty json", {200, "application/json", ""}, true, 0},
        {"204 without type", {204, std::nullopt, ""}, true, 0},
        {"empty with refused type",
         {200, "text/css", ""},
         false,
         platform::url_error::kCannotDecodeContentData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->answer("/status", c.answer);
        const auto outcome = get("/status");
        ASSERT_TRUE(outcome.done);
        EXPECT_EQ(outcome.succeeded, c.succeeded);
        if (c.succeeded) {
            EXPECT_FALSE(outcome.answer.has_value());
        } else {
            EXPECT_EQ(outcome.error.code, c.errorCode);
        }
        // The response is attached to the task on failure as well as on success.
        ASSERT_TRUE(outcome.task.response.has_value());
        EXPECT_EQ(outcome.task.response->statusCode, c.answer.status);
    }
}

TEST_F(SessionManagerTest, EnvelopePathsOfRealAnswers) {
    struct Case {
        std::string body;
        LXEnvelopeResult result;
        long long code;
    };
    // Only an integer 0 code with object data is ok. Integer 0 with absent, array or null data is
    // missingData. A code that is text, a float, a boolean or absent, or a top level that is not
    // an object, gives noData with code 0. A nonzero integer code is serverFailure, carrying that
    // code even without data.
    const std::vector<Case> cases = {
        {R"({"code":0,"data":{"tags":[]}})", LXEnvelopeResult::ok, 0},
        {R"({"code":0})", LXEnvelopeResult::missingData, 0},
        {R"({"code":0,"data":[1]})", LXEnvelopeResult::missingData, 0},
        {R"({"code":0,"data":null})", LXEnvelopeResult::missingData, 0},
        {R"({"code":"0","data":{}})", LXEnvelopeResult::noData, 0},
        {R"({"code":0.0,"data":{}})", LXEnvelopeResult::noData, 0},
        {R"({"code":false,"data":{}})", LXEnvelopeResult::noData, 0},
        {R"({"data":{}})", LXEnvelopeResult::noData, 0},
        {R"([{"code":0}])", LXEnvelopeResult::noData, 0},
        {R"("text")", LXEnvelopeResult::noData, 0},
        {R"({"code":3,"data":{}})", LXEnvelopeResult::serverFailure, 3},
        {R"({"code":-1})", LXEnvelopeResult::serverFailure, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // text/html is accepted and parsed as JSON, so the envelope reading sees the body's
        // structure.
        server->answer("/envelope", {200, "text/html", c.body});
        const auto outcome = get("/envelope");
        ASSERT_TRUE(outcome.succeeded);
        const auto envelope = LXReadEnvelope(outcome.answer);
        EXPECT_EQ(envelope.result, c.result);
        EXPECT_EQ(envelope.code, c.code);
        if (c.result == LXEnvelopeResult::ok) {
            EXPECT_EQ(envelope.data, (json{{"tags", json::array()}}));
        }
    }
    // An empty answer carries no data; list-shaped data is asked for explicitly.
    EXPECT_EQ(LXReadEnvelope(std::nullopt).result, LXEnvelopeResult::noData);
    // LXEnvelopeData::array asks for list data; object data then counts as missingData.
    const auto list = LXReadEnvelope(json::parse(R"({"code":0,"data":[{"id":"1"}]})"), LXEnvelopeData::array);
    EXPECT_EQ(list.result, LXEnvelopeResult::ok);
    EXPECT_EQ(list.data.size(), 1u);
    EXPECT_EQ(LXReadEnvelope(json::parse(R"({"code":0,"data":{}})"), LXEnvelopeData::array).result,
              LXEnvelopeResult::missingData);
}

TEST_F(SessionManagerTest, GetSendsMergedParametersInTheQuery) {
    auto& manager = LXSessionManager::shareInstance();
    // The given product "mine" replaces the default "pictavo", and the merged keys go out sorted.
    // A space becomes %20, & and = are escaped, and non-ASCII text is sent as percent-encoded
    // UTF-8 bytes.
    const auto parameters = manager.mergedParameters({{"product", "mine"}, {"q", "a b&c=中"}});
    const auto outcome = get("/get", parameters);
    ASSERT_TRUE(outcome.succeeded);
    EXPECT_TRUE(outcome.onMainQueue);

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target,
              "/get?apiversion=3.0&clear=false&client=mobile&duplicate=true&imei=TEST-IMEI"
              "&keyfrom=pictavo.2.3.4.iOS&product=mine&q=a%20b%26c%3D%E4%B8%AD&vendor=AppStore");
    EXPECT_EQ(requests[0].body, "");
    // The client adds no header of its own beyond what HTTP needs.
    EXPECT_EQ(requests[0].header("Content-Type"), "");
    EXPECT_EQ(requests[0].header("Authorization"), "");
    // The request parameters themselves are untouched by the merge.
    EXPECT_EQ(manager.requestParameters()["product"], "pictavo");
}

TEST_F(SessionManagerTest, GetKeepsAQueryAlreadyInTheAddress) {
    ASSERT_TRUE(get("/get?id=7", {{"detail", false}, {"n", 2}}).succeeded);
    ASSERT_TRUE(get("/get", json::object()).succeeded);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    // The existing query is kept and the new pairs appended after "&" in sorted order, with false
    // and 2 written as text. Empty parameters add no "?".
    EXPECT_EQ(requests[0].target, "/get?id=7&detail=false&n=2");
    EXPECT_EQ(requests[1].target, "/get");
}

TEST_F(SessionManagerTest, PostSendsAFormBody) {
    auto& manager = LXSessionManager::shareInstance();
    const auto outcome = perform([&](LXSessionSuccess ok, LXSessionFailure failed) {
        manager.POST(server->url("/post"), manager.mergedParameters({{"prompt", "a girl,4k"}}), std::move(ok),
                     std::move(failed));
    });
    ASSERT_TRUE(outcome.succeeded);
    EXPECT_TRUE(outcome.onMainQueue);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/post");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // The body uses the same sorted order and encoding as a GET query; the comma in the prompt
    // becomes %2C, and the target gets no query.
    EXPECT_EQ(
        requests[0].body,
        "apiversion=3.0&clear=false&client=mobile&duplicate=true&imei=TEST-IMEI&keyfrom=pictavo.2.3.4.iOS"
        "&product=pictavo&prompt=a%20girl%2C4k&vendor=AppStore");
}

TEST_F(SessionManagerTest, DeleteSendsParametersInTheQuery) {
    const auto outcome = perform([&](LXSessionSuccess ok, LXSessionFailure failed) {
        LXSessionManager::shareInstance().Delete(server->url("/boards"), {{"ids", "a,b"}}, std::move(ok),
                                                 std::move(failed));
    });
    ASSERT_TRUE(outcome.succeeded);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "DELETE");
    // DELETE behaves like GET: parameters go in the query with the comma escaped, and the body
    // stays empty.
    EXPECT_EQ(requests[0].target, "/boards?ids=a%2Cb");
    EXPECT_EQ(requests[0].body, "");
}

TEST_F(SessionManagerTest, MultipartSendsFieldsBeforeParts) {
    // Bytes that include NUL, CRLF and boundary-like text show that file content is passed through
    // byte for byte.
    const std::string jpeg = "\xFF\xD8\xFF\xE0\0\r\n--Boundary+\r\n\xFF\xD9"s;
    auto& manager = LXSessionManager::shareInstance();
    const auto outcome = perform([&](LXSessionSuccess ok, LXSessionFailure failed) {
        manager.POST(server->url("/baby"), manager.mergedParameters({{"gender", "MALE"}, {"race", "asian"}}),
                     {{"fatherImage", "avatar.jpg", "image/jpeg", jpeg},
                      {"motherImage", "avatar.jpg", "image/jpeg", "M"},
                      {"faces", "", "", "http://files/1.jpg"}},
                     std::move(ok), std::move(failed), LXRequestOptions::babyGenerate());
    });
    ASSERT_TRUE(outcome.succeeded);
    // The baby-generate options raise the timeout to 1800 s; the plain multipart call below keeps
    // the default 30 s.
    EXPECT_EQ(outcome.task.originalRequest.timeout, std::chrono::seconds(1800));

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto contentType = requests[0].header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=Boundary+";
    // The boundary is "Boundary+" followed by 16 uppercase hex digits.
    ASSERT_EQ(contentType.size(), prefix.size() + 16) << contentType;
    EXPECT_EQ(contentType.substr(0, prefix.size()), prefix);
    EXPECT_EQ(contentType.find_first_not_of("0123456789ABCDEF", prefix.size()), std::string::npos)
        << contentType;

    std::vector<std::string> names;
    for (const auto& part : requests[0].parts) {
        names.push_back(part.name);
    }
    // Merged fields come first, sorted by name, then the file parts in the order given.
    EXPECT_EQ(names, (std::vector<std::string>{"apiversion", "clear", "client", "duplicate", "gender", "imei",
                                               "keyfrom", "product", "race", "vendor", "fatherImage",
                                               "motherImage", "faces"}));
    const auto& parts = requests[0].parts;
    ASSERT_EQ(parts.size(), 13u);
    EXPECT_EQ(parts[4].content, "MALE");
    EXPECT_EQ(parts[4].fileName, "");
    EXPECT_EQ(parts[4].contentType, "");
    EXPECT_EQ(parts[6].content, "pictavo.2.3.4.iOS");
    EXPECT_EQ(parts[10].fileName, "avatar.jpg");
    EXPECT_EQ(parts[10].contentType, "image/jpeg");
    EXPECT_EQ(parts[10].content, jpeg);
    EXPECT_EQ(parts[11].content, "M");
    // A part with empty file name and type is sent as a plain field, like the parameter parts.
    EXPECT_EQ(parts[12].fileName, "");
    EXPECT_EQ(parts[12].contentType, "");
    EXPECT_EQ(parts[12].content, "http://files/1.jpg");

    // Every request gets a boundary of its own.
    const auto again = perform([&](LXSessionSuccess ok, LXSessionFailure failed) {
        manager.POST(server->url("/hug"), json::object(), {{"faces", "", "", "x"}}, std::move(ok),
                     std::move(failed));
    });
    ASSERT_TRUE(again.succeeded);
    EXPECT_EQ(again.task.originalRequest.timeout, std::chrono::seconds(30));
    // A second request gets a different boundary, so boundaries are generated per request.
    EXPECT_NE(server->requests().back().header("Content-Type"), contentType);
}

TEST(SessionRequestBuilding, MultipartBytes) {
    // A fixed boundary lets the whole body be compared: fields sorted (a before b), each part
    // CRLF-framed, then the closing delimiter ending in "--".
    const auto request = LXSessionManager::multipartFormRequest(
        "http://h/p", {{"b", "2"}, {"a", "1"}},
        {{"file", "avatar.jpg", "image/jpeg", "\xFF\0x"s}, {"faces", "", "", "u"}}, "BND");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("Content-Type"), "multipart/form-data; boundary=BND");
    EXPECT_EQ(request.body, ("--BND\r\n"
                             "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                             "--BND\r\n"
                             "Content-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n"
                             "--BND\r\n"
                             "Content-Disposition: form-data; name=\"file\"; filename=\"avatar.jpg\"\r\n"
                             "Content-Type: image/jpeg\r\n\r\n\xFF\0x\r\n"
                             "--BND\r\n"
                             "Content-Disposition: form-data; name=\"faces\"\r\n\r\nu\r\n"
                             "--BND--\r\n"s));
}

TEST(SessionResponseReading, BodyWithoutContentTypeIsRefused) {
    platform::UrlResult result;
    result.response = platform::UrlResponse{};
    result.response->statusCode = 200;
    result.body = R"({"code":0})";
    // With no Content-Type at all, a non-empty body is refused with the decode error, while an
    // empty body below passes with no object.
    const auto refused = LXSessionManager::serializeResponse(result);
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->code, platform::url_error::kCannotDecodeContentData);
    result.body.clear();
    const auto empty = LXSessionManager::serializeResponse(result);
    EXPECT_FALSE(empty.error.has_value());
    EXPECT_FALSE(empty.responseObject.has_value());
}

TEST(SessionRequestBuilding, EncodingsAndTimeouts) {
    // Flattening sorts keys and writes booleans as true or false, numbers as written and null as
    // empty text. Arrays become repeated "key[]" pairs and nested objects become "key[sub]" pairs.
    EXPECT_EQ(LXParameterPairs(json{{"t", true},
                                    {"f", false},
                                    {"i", -3},
                                    {"d", 1.5},
                                    {"n", nullptr},
                                    {"l", {"x", 1}},
                                    {"o", {{"k", "v"}}}}),
              (std::vector<std::pair<std::string, std::string>>{{"d", "1.5"},
                                                                {"f", "false"},
                                                                {"i", "-3"},
                                                                {"l[]", "x"},
                                                                {"l[]", "1"},
                                                                {"n", ""},
                                                                {"o[k]", "v"},
                                                                {"t", "true"}}));
    // A top level that is not an object yields no pairs.
    EXPECT_TRUE(LXParameterPairs(json::array({1, 2})).empty());

    const auto get = LXSessionManager::requestWithMethod("GET", "http://h/p#frag", {{"a", "1 2"}});
    // The query goes before the fragment, which is kept; GET uses a 30 s timeout and no body.
    EXPECT_EQ(get.url, "http://h/p?a=1%202#frag");
    EXPECT_EQ(get.timeout, std::chrono::seconds(30));
    EXPECT_TRUE(get.body.empty());

    const auto pixel = LXSessionManager::requestWithMethod(
        "POST", "http://h/t?keyfrom=k", json::array({{{"event", "x"}}}), LXRequestOptions::tiktokPixel());
    EXPECT_EQ(pixel.url, "http://h/t?keyfrom=k");
    EXPECT_EQ(pixel.headers.value("Content-Type"), "application/json");
    EXPECT_EQ(pixel.body, R"([{"event":"x"}])");
    EXPECT_EQ(pixel.timeout, std::chrono::seconds(10));

    // Field names cannot break out of their quoted parameter.
    const auto odd = LXSessionManager::multipartFormRequest("http://h/p", json::object(),
                                                            {{"a\"\r\nX: y", "f\".jpg", "", "v"}}, "B");
    // The quote and CR LF are percent-encoded as %22, %0D and %0A, so a name cannot end its header
    // line or add a header.
    EXPECT_NE(odd.body.find("name=\"a%22%0D%0AX: y\"; filename=\"f%22.jpg\"\r\n"), std::string::npos);
}

TEST_F(SessionManagerTest, UnreachableAddressesFailWithoutCrashing) {
    // "UN_KNOWN" is what an unresolved endpoint name returns. It and the empty and ftp addresses
    // all fail as unsupported URLs, still on the main queue.
    for (const std::string address : {"UN_KNOWN", "", "ftp://127.0.0.1/x"}) {
        SCOPED_TRACE(address);
        const auto outcome = perform([&](LXSessionSuccess ok, LXSessionFailure failed) {
            LXSessionManager::shareInstance().GET(address, json::object(), std::move(ok), std::move(failed));
        });
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_TRUE(outcome.onMainQueue);
        EXPECT_EQ(outcome.error.code, platform::url_error::kUnsupportedURL);
    }
    // Nothing listens on port 1 of loopback: a transport failure with its URL-loading code.
    const auto refused = perform([&](LXSessionSuccess ok, LXSessionFailure failed) {
        LXSessionManager::shareInstance().GET("http://127.0.0.1:1/x", json::object(), std::move(ok),
                                              std::move(failed));
    });
    EXPECT_FALSE(refused.succeeded);
    EXPECT_EQ(refused.error.code, platform::url_error::kCannotConnectToHost);
    // The failure event carries the numeric code and the description as its value.
    EXPECT_EQ(LXFailureEventParameters(refused.error), (json{{"type", "failure"},
                                                             {"error_code", refused.error.code},
                                                             {"value", refused.error.description}}));
}

TEST_F(SessionManagerTest, RequestsOutliveTheirCaller) {
    server->hold("/slow");
    bool called = false;
    {
        // The caller keeps nothing: the client holds the request until it ends.
        LXSessionManager::shareInstance().GET(
            server->url("/slow"), json::object(),
            [&](const LXSessionTask&, const std::optional<json>&) { called = true; },
            [&](const LXSessionTask&, const LXSessionError&) { called = true; });
    }
    // The caller kept no handle, yet the manager counts the request as in flight until it ends.
    EXPECT_EQ(LXSessionManager::shareInstance().tasksInFlight(), 1u);
    ASSERT_TRUE(server->waitForRequests(1));
    server->release();
    ASSERT_TRUE(platform->mainQueue->runUntil([&] { return called; }));
    EXPECT_EQ(LXSessionManager::shareInstance().tasksInFlight(), 0u);
}

TEST_F(SessionManagerTest, NoHandlerRunsAfterTheClientHasGone) {
    server->hold("/slow");
    bool called = false;
    LXSessionManager::shareInstance().GET(
        server->url("/slow"), json::object(),
        [&](const LXSessionTask&, const std::optional<json>&) { called = true; },
        [&](const LXSessionTask&, const LXSessionError&) { called = true; });
    ASSERT_TRUE(server->waitForRequests(1));
    // The shared manager is reset while the request is held; the server then answers, and the
    // answer must reach no handler.
    platform::SharedInstance<LXSessionManager>::reset();
    server->release();
    ASSERT_TRUE(server->waitForFinishedHolds(1));
    // A later request on the same server ends after the first one's answer has come back.
    EXPECT_TRUE(get("/after").succeeded);
    EXPECT_FALSE(called);
}

TEST_F(SessionManagerTest, KeyfromFollowsTheVersionAtTheFirstRequest) {
    // Extracts keyfrom's value from the last request's query. With no "&" after it, find returns
    // npos and substr takes the rest of the target.
    auto keyfrom = [&] {
        const auto outcome = get("/v", LXSessionManager::shareInstance().requestParameters());
        EXPECT_TRUE(outcome.succeeded);
        const auto target = server->requests().back().target;
        const auto start = target.find("keyfrom=");
        if (start == std::string::npos) {
            return std::string("?");
        }
        const auto value = start + std::string("keyfrom=").size();
        return target.substr(value, target.find('&', value) - value);
    };
    EXPECT_EQ(keyfrom(), "pictavo.2.3.4.iOS");
    setVersion("2.4.0");
    // The value comes from the version at the manager's first request, so changing Info.json has
    // no effect until a reset.
    EXPECT_EQ(keyfrom(), "pictavo.2.3.4.iOS");            // computed once per process
    platform::SharedInstance<LXSessionManager>::reset();  // the next start
    EXPECT_EQ(keyfrom(), "pictavo.2.4.0.iOS");
    setVersion(std::nullopt);
    platform::SharedInstance<LXSessionManager>::reset();
    // A missing Info.json gives version 0.0.0.
    EXPECT_EQ(keyfrom(), "pictavo.0.0.0.iOS");
    // JSON object comparison ignores key order, so only the eight keys and values matter.
    EXPECT_EQ(LXSessionManager::shareInstance().defaultParameters(), (json{{"client", "mobile"},
                                                                           {"vendor", "AppStore"},
                                                                           {"clear", "false"},
                                                                           {"apiversion", "3.0"},
                                                                           {"keyfrom", "pictavo.0.0.0.iOS"},
                                                                           {"duplicate", "true"},
                                                                           {"product", "pictavo"},
                                                                           {"imei", "TEST-IMEI"}}));
}

TEST(SessionConventions, FailureEventParametersAndMonitoredTable) {
    // The error's third field, a domain, does not appear in the event parameters.
    EXPECT_EQ(LXFailureEventParameters({-1001, "The request timed out.", "NSURLErrorDomain"}),
              (json{{"type", "failure"}, {"error_code", -1001}, {"value", "The request timed out."}}));
    EXPECT_EQ(LXCodeNot0EventParameters(5), (json{{"type", "code_not0"}, {"value", 5}}));
    EXPECT_EQ(LXMissingKeyEventParameters(), (json{{"type", "missingKey"}}));
    EXPECT_STREQ(kLXNetworkErrorText, "Network error. Please try again.");
    EXPECT_STREQ(kLXBoardNetworkErrorText, "Network error, please try again.");

    // Maps request paths to monitoring event names; the assertion fixes all ten entries.
    EXPECT_EQ(LXMonitoredRequestTable(),
              (std::map<std::string, std::string>{
                  {"/interaiimg/api/homepage/img/tags", "home_tags"},
                  {"/interaiimg/api/homepage/img/boards", "board_list"},
                  {"/interaiimg/api/filepicker/token", "filepicker_token"},
                  {"/ai-home/file/new", "file_upload"},
                  {"/interaiimg/api/sticker/generate", "sticker_generate"},
                  {"/interaiimg/api/baby/generate", "baby_generate"},
                  {"/interaiimg/api/baby/batch-generate-age", "baby_batch_generate"},
                  {"/interaiimg/api/hug/generate", "hug_generate"},
                  {"/api/user/email-event-info", "lx_ios_email_event_info"},
                  {"/intermarket/api/tiktok-pixel/event-track", "tiktok_pixel"},
              }));
    // Lookup by api name returns the endpoint's timeout and client kind, and an unknown name
    // returns nullopt.
    ASSERT_TRUE(LXEndpointNamed("BabyBatchGenerate").has_value());
    EXPECT_EQ(LXEndpointNamed("BabyBatchGenerate")->timeout, std::chrono::seconds(1800));
    EXPECT_EQ(LXEndpointNamed("BabyBatchGenerate")->client, LXEndpointClient::Own);
    EXPECT_FALSE(LXEndpointNamed("Nope").has_value());
}

}  // namespace
