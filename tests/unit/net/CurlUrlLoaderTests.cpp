/*
 * Tests the curl-backed loader against the shared loopback server. Each test starts a transfer
 * with startTransport and keeps its handle alive, because dropping the handle silences delivery.
 * It then runs the test main queue until the recording client has finished. Finally it compares
 * what the server recorded with the events, response and body the client received. Tests that use
 * held routes call server().release() so the handler threads stop waiting. The last test calls
 * CurlUrlLoader::errorFor directly, with no server involved.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <numeric>

#include "NetTestSupport.h"

namespace {

using namespace platform;
using namespace net_test;
using platform::posix::CurlUrlLoader;
using ::testing::ElementsAre;
using ::testing::Pair;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Works on a copy. The cast to unsigned char keeps bytes above 0x7F, such as UTF-8 lead bytes, out
// of the negative range that std::tolower does not accept.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Header fields in a stable order by name (the server keeps them sorted by name, in arrival order
// within one name).
HeaderList sortedByName(HeaderList fields) {
    // The sort is stable and ignores case, so the two "X-Dup" fields keep their 1-then-2 order on
    // both sides. Names are still compared exactly by the equality check that follows.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto& a, const auto& b) { return lowered(a.first) < lowered(b.first); });
    return fields;
}

// Byte i holds i mod 256, so 3000 bytes run through every value, NUL and 0xFF included, about 11
// times. For example, bytes[257] is 1.
std::string allByteValues(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i % 256);
    }
    return bytes;
}

// A loopback port that is bound but not listening: connecting to it is refused.
class ClosedPort {
  public:
    // Binds to port 0 on loopback so the kernel picks a free port, then reads it back with
    // getsockname. The socket stays bound but never listens, which keeps the port reserved and
    // refusing. If any step fails, port_ stays 0.
    ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~ClosedPort() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

class CurlUrlLoaderTest : public LoopbackTest {};

struct MethodCase {
    std::string method;
    std::string body;
    HeaderList headers;
    // True when the request is expected to carry a Content-Length field. An empty POST sends "0",
    // while an empty GET, DELETE or HEAD sends none.
    bool bodyOnWire;
};

TEST_F(CurlUrlLoaderTest, RequestsArriveByteExactWithOnlyTheirOwnHeaders) {
    const HeaderList custom = {
        {"X-Token", "abc def"}, {"X-Dup", "1"}, {"X-Dup", "2"}, {"X-Utf8", "caf\xC3\xA9"}};
    HeaderList withType = custom;
    withType.emplace_back("Content-Type", "application/json");
    // The expected header set is exactly the caller's fields plus Host and, if a body is sent,
    // Content-Length. Any extra field the loader added, such as Expect or Accept, would fail the
    // comparison.
    const std::vector<MethodCase> cases = {
        {"GET", "", custom, false},
        // Over 1024 bytes: curl would ask "Expect: 100-continue" unless told not to.
        {"POST", allByteValues(3000), custom, true},
        {"POST", "a=1&b=2", withType, true},
        {"POST", "", custom, true},
        {"PUT", "{\"k\":1}", withType, true},
        {"DELETE", "", custom, false},
        {"DELETE", "gone=1", custom, true},
        {"PATCH", "p", custom, true},
        {"HEAD", "", custom, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " with " + std::to_string(c.body.size()) + " body bytes");
        server().clear();
        auto r = request("/echo", c.method, c.body);
        for (const auto& [name, value] : c.headers) {
            r.headers.add(name, value);
        }
        auto client = newClient();
        // The handle lives until the end of the iteration. Dropping it earlier would stop
        // deliveries before waitFor sees a finish.
        auto handle = loader->startTransport(r, client, queue);
        ASSERT_TRUE(waitFor(*client));

        const auto received = server().received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, c.method);
        EXPECT_EQ(received[0].path, "/echo");
        EXPECT_EQ(received[0].body, c.body);
        HeaderList expected = c.headers;
        // Host is the loopback address plus the port the suite's server was given.
        expected.emplace_back("Host", "127.0.0.1:" + std::to_string(server().port()));
        if (c.bodyOnWire) {
            expected.emplace_back("Content-Length", std::to_string(c.body.size()));
        }
        EXPECT_EQ(sortedByName(received[0].headers), sortedByName(expected));

        EXPECT_FALSE(client->error);
        ASSERT_TRUE(client->response);
        EXPECT_EQ(client->response->statusCode, 200);
        // A HEAD answer has no body, so the client sees no data event. Every other method gets the
        // echo route's "echo:<method>:<body>" in exactly one chunk.
        EXPECT_EQ(client->body, c.method == "HEAD" ? "" : "echo:" + c.method + ":" + c.body);
        EXPECT_EQ(std::count(client->events.begin(), client->events.end(), "data"),
                  c.method == "HEAD" ? 0 : 1);
    }
}

TEST_F(CurlUrlLoaderTest, ResponseComesOnceBeforeDataAndFinishOnTheNamedQueue) {
    auto client = newClient();
    auto handle = loader->startTransport(request("/echo"), client, queue);
    // Nothing is delivered inside start.
    EXPECT_TRUE(client->events.empty());
    ASSERT_TRUE(waitFor(*client));

    EXPECT_EQ(client->events.front(), "response");
    EXPECT_EQ(client->events.back(), "finish");
    EXPECT_EQ(std::count(client->events.begin(), client->events.end(), "response"), 1);
    EXPECT_EQ(client->finishes, 1);
    EXPECT_FALSE(client->calledOffMainQueue);

    const UrlResponse& response = *client->response;
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.url, server().url("/echo"));
    // The server sent "text/plain; charset=utf-8". mimeType yields only the type, without the
    // charset parameter.
    EXPECT_EQ(response.mimeType(), "text/plain");
    // The name is looked up in lower case, and the value is the length of "echo:GET:", which is 9
    // bytes.
    EXPECT_EQ(response.headers.value("content-length"), "9");
    HeaderList multi;
    for (const auto& field : response.headers.fields()) {
        if (field.first == "X-Multi") {
            multi.push_back(field);
        }
    }
    EXPECT_THAT(multi, ElementsAre(Pair("X-Multi", "one"), Pair("X-Multi", "two")));
    EXPECT_EQ(response.remoteAddressAndPort, "127.0.0.1:" + std::to_string(server().port()));
    EXPECT_GT(response.timing.firstByteSeconds, 0.0);
    // Time to first byte can't come before the connection is up.
    EXPECT_GE(response.timing.firstByteSeconds, response.timing.connectSeconds);
}

TEST_F(CurlUrlLoaderTest, ErrorStatusIsAnAnswerAndItsLongBodyArrivesWhole) {
    auto client = newClient();
    auto handle = loader->startTransport(request("/big500"), client, queue);
    ASSERT_TRUE(waitFor(*client));
    EXPECT_FALSE(client->error);
    ASSERT_TRUE(client->response);
    EXPECT_EQ(client->response->statusCode, 500);
    EXPECT_EQ(client->body, patternBody(10000));
    // The body may arrive in several chunks. Their sizes must add up to 10,000, so none is lost or
    // counted twice.
    EXPECT_EQ(std::accumulate(client->chunkSizes.begin(), client->chunkSizes.end(), std::size_t{0}), 10000u);

    // The collecting form hands over the same bytes in one piece.
    std::optional<UrlResult> result;
    // load gathers the whole body into one UrlResult, delivered once on the queue. A 500 status
    // still counts as succeeded().
    auto collected = loader->load(request("/big500"), queue, [&](UrlResult r) { result = std::move(r); });
    ASSERT_TRUE(queue->runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->succeeded());
    EXPECT_EQ(result->response->statusCode, 500);
    EXPECT_EQ(result->body, patternBody(10000));
}

// The 302 reaches the client as the final response with its own body. The server log shows that
// /echo was never requested.
TEST_F(CurlUrlLoaderTest, RedirectIsHandedOverNotFollowed) {
    auto client = newClient();
    auto handle = loader->startTransport(request("/redirect"), client, queue);
    ASSERT_TRUE(waitFor(*client));
    EXPECT_FALSE(client->error);
    ASSERT_TRUE(client->response);
    EXPECT_EQ(client->response->statusCode, 302);
    EXPECT_EQ(client->response->headers.value("Location"), "/echo");
    EXPECT_EQ(client->body, "moved");
    const auto received = server().received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/redirect");
}

// The caller sets Expect itself, so an interim 100 block arrives first. Only the final 200 header
// block is reported, and just once.
TEST_F(CurlUrlLoaderTest, InterimContinueBlockIsNotTheResponse) {
    auto r = request("/echo", "POST", "payload");
    r.headers.add("Expect", "100-continue");  // the caller's own choice: the server answers 100 first
    auto client = newClient();
    auto handle = loader->startTransport(r, client, queue);
    ASSERT_TRUE(waitFor(*client));
    EXPECT_FALSE(client->error);
    EXPECT_EQ(std::count(client->events.begin(), client->events.end(), "response"), 1);
    ASSERT_TRUE(client->response);
    EXPECT_EQ(client->response->statusCode, 200);
    EXPECT_EQ(client->response->headers.value("X-Multi"), "one");
    EXPECT_EQ(client->body, "echo:POST:payload");
}

TEST_F(CurlUrlLoaderTest, TransportFailuresCarryUrlLoadingCodes) {
    ClosedPort closed;
    // Port 0 means ClosedPort could not bind, and a refused connection could not be tested.
    ASSERT_NE(closed.port(), 0);
    struct Case {
        std::string name;
        UrlRequest request;
        int code;
        std::string description;
        bool expectResponse;
    };
    auto slow = request("/held");
    // /held waits for release or 10 s, so a 300 ms timeout always fires first.
    slow.timeout = std::chrono::milliseconds(300);
    auto refused = request("/echo");
    refused.url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/echo";
    auto tls = request("/echo");
    // Speaking TLS to a plain-HTTP port makes the handshake fail.
    tls.url =
        "https://127.0.0.1:" + std::to_string(server().port()) + "/echo";  // the server speaks plain HTTP
    // Only "cut" expects a response, since its header block arrives before the connection drops.
    const std::vector<Case> cases = {
        {"time-out", slow, url_error::kTimedOut, "The request timed out.", false},
        {"refused", refused, url_error::kCannotConnectToHost, "Could not connect to the server.", false},
        {"cut", request("/cut"), url_error::kNetworkConnectionLost, "The network connection was lost.", true},
        {"tls", tls, url_error::kSecureConnectionFailed,
         "An SSL error has occurred and a secure connection to the server cannot be made.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = newClient();
        auto handle = loader->startTransport(c.request, client, queue);
        ASSERT_TRUE(waitFor(*client));
        ASSERT_TRUE(client->error);
        EXPECT_EQ(client->error->code, c.code);
        EXPECT_EQ(client->error->description, c.description);
        EXPECT_EQ(client->error->domain, "NSURLErrorDomain");
        EXPECT_EQ(client->finishes, 1);
        EXPECT_EQ(client->response.has_value(), c.expectResponse);
        // Lets the /held handler left behind by the timeout case return, instead of holding a
        // server thread for 10 s.
        server().release();
    }
}

// Every bad address still produces its error after startTransport returns, and as the only event.
// Port 99999 is out of range and "bad host" contains a space, so both are bad URLs rather than
// failed connections.
TEST_F(CurlUrlLoaderTest, BadAddressesFailAfterStartReturns) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"ftp://127.0.0.1/file", url_error::kUnsupportedURL},
        {"file:///etc/hostname", url_error::kUnsupportedURL},
        {"mailto:someone@example.com", url_error::kUnsupportedURL},
        {"127.0.0.1/echo", url_error::kBadURL},
        {"", url_error::kBadURL},
        {"http://", url_error::kBadURL},
        {"http://127.0.0.1:99999/echo", url_error::kBadURL},
        {"http://bad host/echo", url_error::kBadURL},
    };
    for (const auto& [url, code] : cases) {
        SCOPED_TRACE(url);
        UrlRequest r;
        r.url = url;
        auto client = newClient();
        auto handle = loader->startTransport(r, client, queue);
        EXPECT_TRUE(client->events.empty());
        ASSERT_TRUE(waitFor(*client));
        EXPECT_THAT(client->events, ElementsAre("finish"));
        ASSERT_TRUE(client->error);
        EXPECT_EQ(client->error->code, code);
    }
}

TEST_F(CurlUrlLoaderTest, CancelFinishesOnceWithCancelledAndNothingFollows) {
    auto client = newClient();
    auto handle = loader->startTransport(request("/held-body"), client, queue);
    // /held-body sends "first" and then waits, so the transfer is known to be open mid-body.
    ASSERT_TRUE(queue->runUntil([&] { return client->body == "first"; }));
    handle->cancel();
    // A second cancel adds no second finish.
    handle->cancel();
    ASSERT_TRUE(waitFor(*client));
    server().release();  // the server now sends the rest, to nobody
    // Once this later load finishes, anything still due for the cancelled load would already have
    // run.
    runBarrierLoad();

    EXPECT_THAT(client->events, ElementsAre("response", "data", "finish"));
    ASSERT_TRUE(client->error);
    EXPECT_EQ(client->error->code, url_error::kCancelled);
    EXPECT_EQ(client->body, "first");
}

TEST_F(CurlUrlLoaderTest, CancelSilencesWhatIsAlreadyQueued) {
    auto holding = std::make_shared<HoldingExecutor>();
    auto client = std::make_shared<RecordingClient>();
    auto handle = loader->startTransport(request("/echo"), client, holding);
    // All three deliveries for /echo are held, not run, when cancel is called.
    ASSERT_TRUE(holding->waitForTasks(3));  // response, data and finish are queued
    handle->cancel();
    holding->runAll();
    // The queued response and data are dropped. The finish still runs, but it carries the
    // cancelled error.
    EXPECT_THAT(client->events, ElementsAre("finish"));
    ASSERT_TRUE(client->error);
    EXPECT_EQ(client->error->code, url_error::kCancelled);
    EXPECT_EQ(client->error->description, "cancelled");
}

TEST_F(CurlUrlLoaderTest, DroppingTheHandleDeliversNothingMore) {
    // Deliveries already queued when the handle goes.
    auto holding = std::make_shared<HoldingExecutor>();
    auto queuedClient = std::make_shared<RecordingClient>();
    std::weak_ptr<RecordingClient> queuedWeak = queuedClient;
    auto queuedHandle = loader->startTransport(request("/echo"), queuedClient, holding);
    ASSERT_TRUE(holding->waitForTasks(3));
    // The handle goes before any held task runs. runAll then delivers nothing, and once the tasks
    // are gone nothing else holds the client.
    queuedHandle.reset();
    holding->runAll();
    EXPECT_TRUE(queuedClient->events.empty());
    queuedClient.reset();
    EXPECT_TRUE(queuedWeak.expired());

    // A transfer still waiting for its answer, and a cancellation still queued.
    auto inFlight = newClient();
    auto inFlightHandle = loader->startTransport(request("/held"), inFlight, queue);
    auto cancelled = newClient();
    auto cancelledHandle = loader->startTransport(request("/held"), cancelled, queue);
    // The count includes the /echo from the first half, because received() is not cleared in
    // between.
    ASSERT_TRUE(server().waitForRequests(3));  // the /echo above and both of these
    cancelledHandle->cancel();
    // One load is dropped with nothing queued, the other after a cancel whose finish is still
    // waiting on the queue. Neither may reach its client.
    inFlightHandle.reset();
    cancelledHandle.reset();
    server().release();
    runBarrierLoad();
    EXPECT_TRUE(inFlight->events.empty());
    EXPECT_TRUE(cancelled->events.empty());
}

TEST_F(CurlUrlLoaderTest, ClientKeepingItsOwnHandleIsReleased) {
    auto client = std::make_shared<SelfHoldingClient>();
    std::weak_ptr<SelfHoldingClient> weak = client;
    auto finished = client->finished;
    // The client owns the handle that refers to the client, forming a cycle. The cycle must break
    // after the finish, or weak never expires.
    client->handle = loader->startTransport(request("/echo"), client, queue);
    client.reset();
    ASSERT_TRUE(queue->runUntil([&] { return *finished; }));
    // Lets any tasks still holding a reference run and be destroyed.
    queue->runUntilIdle();
    EXPECT_TRUE(weak.expired());

    // Also when the loader goes away with the load in flight.
    auto waiting = std::make_shared<SelfHoldingClient>();
    std::weak_ptr<SelfHoldingClient> waitingWeak = waiting;
    waiting->handle = loader->startTransport(request("/held"), waiting, queue);
    auto waitingFinished = waiting->finished;
    waiting.reset();
    // Two requests: the /echo above and this /held.
    ASSERT_TRUE(server().waitForRequests(2));
    loader.reset();
    queue->runUntilIdle();
    EXPECT_TRUE(waitingWeak.expired());
    // Loader teardown breaks the cycle without calling didFinish.
    EXPECT_FALSE(*waitingFinished);
}

TEST_F(CurlUrlLoaderTest, DestroyingTheLoaderStopsInFlightLoadsSilently) {
    std::vector<std::shared_ptr<RecordingClient>> clients;
    std::vector<UrlTaskHandle> handles;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(newClient());
        handles.push_back(loader->startTransport(request("/held"), clients.back(), queue));
    }
    ASSERT_TRUE(server().waitForRequests(3));
    loader.reset();
    // Released only after the loader is gone, so the late answers reach no one.
    server().release();
    queue->runUntilIdle();
    for (const auto& client : clients) {
        EXPECT_TRUE(client->events.empty());
    }
    handles.clear();  // handles outliving the loader are harmless
}

TEST_F(CurlUrlLoaderTest, TransfersRunConcurrently) {
    // The server answers only once all of them are waiting together.
    std::vector<std::shared_ptr<RecordingClient>> clients;
    std::vector<UrlTaskHandle> handles;
    // /barrier answers 200 only when kBarrierSize requests are waiting at once. Transfers run one
    // at a time would each wait 10 s and get 503.
    for (std::size_t i = 0; i < LoopbackServer::kBarrierSize; ++i) {
        clients.push_back(newClient());
        handles.push_back(loader->startTransport(request("/barrier"), clients.back(), queue));
    }
    ASSERT_TRUE(queue->runUntil([&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->finished(); });
    }));
    for (const auto& client : clients) {
        EXPECT_FALSE(client->error);
        ASSERT_TRUE(client->response);
        EXPECT_EQ(client->response->statusCode, 200);
    }
}

TEST_F(CurlUrlLoaderTest, SequentialLoadsReuseTheConnection) {
    for (int i = 0; i < 3; ++i) {
        auto client = newClient();
        auto handle = loader->startTransport(request("/echo"), client, queue);
        ASSERT_TRUE(waitFor(*client));
    }
    const auto received = server().received();
    ASSERT_EQ(received.size(), 3u);
    // The server records the client's source port, so the same port means the first connection was
    // kept alive and reused.
    EXPECT_EQ(received[1].remotePort, received[0].remotePort);
    EXPECT_EQ(received[2].remotePort, received[0].remotePort);
}

TEST(CurlUrlLoaderErrors, CurlResultsMapToUrlLoadingErrors) {
    const std::vector<std::pair<CURLcode, int>> cases = {
        {CURLE_OPERATION_TIMEDOUT, url_error::kTimedOut},
        {CURLE_COULDNT_CONNECT, url_error::kCannotConnectToHost},
        {CURLE_COULDNT_RESOLVE_HOST, url_error::kCannotFindHost},
        {CURLE_UNSUPPORTED_PROTOCOL, url_error::kUnsupportedURL},
        {CURLE_URL_MALFORMAT, url_error::kBadURL},
        {CURLE_PARTIAL_FILE, url_error::kNetworkConnectionLost},
        {CURLE_RECV_ERROR, url_error::kNetworkConnectionLost},
        {CURLE_SEND_ERROR, url_error::kNetworkConnectionLost},
        {CURLE_GOT_NOTHING, url_error::kNetworkConnectionLost},
        {CURLE_SSL_CONNECT_ERROR, url_error::kSecureConnectionFailed},
        {CURLE_PEER_FAILED_VERIFICATION, url_error::kSecureConnectionFailed},
        {CURLE_WEIRD_SERVER_REPLY, url_error::kBadServerResponse},
        {CURLE_OUT_OF_MEMORY, url_error::kUnknown},
    };
    for (const auto& [curlCode, code] : cases) {
        // curl's own text for the code labels each case in a failure message.
        SCOPED_TRACE(curl_easy_strerror(curlCode));
        const UrlError error = CurlUrlLoader::errorFor(curlCode, "detail from curl");
        EXPECT_EQ(error.code, code);
        EXPECT_EQ(error.domain, "NSURLErrorDomain");
        EXPECT_FALSE(error.description.empty());
    }
    // Codes without a URL-loading meaning keep curl's own words.
    EXPECT_EQ(CurlUrlLoader::errorFor(CURLE_OUT_OF_MEMORY, "detail from curl").description,
              "detail from curl");
    EXPECT_EQ(CurlUrlLoader::errorFor(CURLE_OUT_OF_MEMORY, "").description,
              curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    EXPECT_EQ(CurlUrlLoader::errorFor(CURLE_COULDNT_CONNECT, "detail").description,
              "Could not connect to the server.");
}

}  // namespace
