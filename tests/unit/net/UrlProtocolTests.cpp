#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NetTestSupport.h"

namespace {

using namespace platform;
using namespace net_test;
using ::testing::ElementsAre;

class UrlProtocolTest : public LoopbackTest {
  protected:
    std::shared_ptr<PassThroughFactory> registerPassThrough(const std::string& path) {
        auto factory = std::make_shared<PassThroughFactory>(*loader, path);
        loader->registerProtocol(factory);
        return factory;
    }

    std::shared_ptr<RecordingClient> load(const UrlRequest& r) {
        auto client = newClient();
        auto handle = loader->start(r, client, queue);
        EXPECT_TRUE(waitFor(*client));
        return client;
    }
};

TEST_F(UrlProtocolTest, CapturedRequestIsForwardedOnceAndAnsweredLikeAStraightOne) {
    auto factory = registerPassThrough("/echo");
    auto r = request("/echo", "POST", "a=1&b=%20");
    r.headers.add("Content-Type", "application/x-www-form-urlencoded");
    r.headers.add("X-Trace", "t1");

    auto forwarded = load(r);
    const auto viaProtocol = server().received();
    server().clear();
    auto straight = newClient();
    auto straightHandle = loader->startTransport(r, straight, queue);
    ASSERT_TRUE(waitFor(*straight));
    const auto direct = server().received();

    // Offered twice: the requester's request is taken, the marked copy is refused.
    EXPECT_THAT(factory->offers(), ElementsAre(PassThroughFactory::Offer{r.url, false, true},
                                               PassThroughFactory::Offer{r.url, true, false}));

    // The server saw the same bytes either way.
    ASSERT_EQ(viaProtocol.size(), 1u);
    ASSERT_EQ(direct.size(), 1u);
    auto a = viaProtocol[0];
    auto b = direct[0];
    a.remotePort = b.remotePort = 0;
    EXPECT_EQ(a, b);

    // The requester received what a straight load receives, on its own queue.
    EXPECT_EQ(forwarded->events, straight->events);
    EXPECT_FALSE(forwarded->calledOffMainQueue);
    EXPECT_FALSE(forwarded->error);
    ASSERT_TRUE(forwarded->response);
    EXPECT_EQ(forwarded->response->statusCode, straight->response->statusCode);
    EXPECT_EQ(forwarded->response->headers.fields(), straight->response->headers.fields());
    EXPECT_EQ(forwarded->response->remoteAddressAndPort, straight->response->remoteAddressAndPort);
    EXPECT_EQ(forwarded->body, "echo:POST:a=1&b=%20");
    EXPECT_EQ(forwarded->body, straight->body);
}

TEST_F(UrlProtocolTest, ErrorAnswersAndFailuresPassThroughUnchanged) {
    auto factory = registerPassThrough("/big500");
    auto answered = load(request("/big500"));
    EXPECT_FALSE(answered->error);
    ASSERT_TRUE(answered->response);
    EXPECT_EQ(answered->response->statusCode, 500);
    EXPECT_EQ(answered->body, patternBody(10000));

    auto timeoutFactory = registerPassThrough("/held");
    auto slow = request("/held");
    slow.timeout = std::chrono::milliseconds(300);
    auto timedOut = load(slow);
    EXPECT_THAT(timedOut->events, ElementsAre("finish"));
    ASSERT_TRUE(timedOut->error);
    EXPECT_EQ(timedOut->error->code, url_error::kTimedOut);
    EXPECT_EQ(timeoutFactory->offers().size(), 2u);
}

TEST_F(UrlProtocolTest, OtherPathsAndUnregisteredProtocolsGoStraight) {
    auto factory = registerPassThrough("/echo");
    auto other = load(request("/redirect"));
    EXPECT_EQ(other->response->statusCode, 302);
    ASSERT_EQ(factory->offers().size(), 1u);
    EXPECT_FALSE(factory->offers()[0].accepted);

    // A query does not change the path that is matched.
    auto withQuery = load(request("/echo?x=1"));
    EXPECT_FALSE(withQuery->error);
    ASSERT_EQ(factory->offers().size(), 3u);
    EXPECT_TRUE(factory->offers()[1].accepted);

    loader->unregisterProtocol(factory);
    auto after = load(request("/echo"));
    EXPECT_FALSE(after->error);
    EXPECT_EQ(factory->offers().size(), 3u);
}

TEST_F(UrlProtocolTest, LaterRegistrationsAreAskedFirst) {
    auto first = registerPassThrough("/echo");
    auto second = registerPassThrough("/echo");
    auto client = load(request("/echo"));
    EXPECT_FALSE(client->error);
    // The second takes the request; its marked copy is refused by both.
    const auto secondOffers = second->offers();
    const auto firstOffers = first->offers();
    ASSERT_EQ(secondOffers.size(), 2u);
    EXPECT_TRUE(secondOffers[0].accepted);
    ASSERT_EQ(firstOffers.size(), 1u);
    EXPECT_TRUE(firstOffers[0].marked);
    EXPECT_FALSE(firstOffers[0].accepted);
}

TEST_F(UrlProtocolTest, CancelReachesTheRequesterOnceAndStopsTheProtocol) {
    auto factory = registerPassThrough("/held-body");
    auto client = newClient();
    auto handle = loader->start(request("/held-body"), client, queue);
    ASSERT_TRUE(queue->runUntil([&] { return client->body == "first"; }));
    handle->cancel();
    handle->cancel();
    ASSERT_TRUE(waitFor(*client));
    EXPECT_GE(factory->stops->load(), 1);
    server().release();
    runBarrierLoad();

    EXPECT_THAT(client->events, ElementsAre("response", "data", "finish"));
    ASSERT_TRUE(client->error);
    EXPECT_EQ(client->error->code, url_error::kCancelled);
}

TEST_F(UrlProtocolTest, DroppingTheHandleStopsTheProtocolSilently) {
    auto factory = registerPassThrough("/held");
    auto client = newClient();
    auto handle = loader->start(request("/held"), client, queue);
    ASSERT_TRUE(server().waitForRequests(1));
    handle.reset();
    EXPECT_EQ(factory->stops->load(), 1);
    server().release();
    runBarrierLoad();
    EXPECT_TRUE(client->events.empty());
}

TEST_F(UrlProtocolTest, ClientKeepingItsOwnHandleIsReleased) {
    registerPassThrough("/echo");
    auto client = std::make_shared<SelfHoldingClient>();
    std::weak_ptr<SelfHoldingClient> weak = client;
    auto finished = client->finished;
    client->handle = loader->start(request("/echo"), client, queue);
    client.reset();
    ASSERT_TRUE(queue->runUntil([&] { return *finished; }));
    queue->runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
