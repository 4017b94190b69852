#pragma once

// Shared pieces of the networking tests: a loopback HTTP server that records what it receives, a
// client that records what it is told, and an executor that holds deliveries until the test runs them.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/RunTime.h"
#include "Platform/UrlLoading.h"
#include "Platform/posix/CurlUrlLoader.h"
#include "Platform/testing/VirtualTime.h"
#include "tests/support/LoopbackHttpServer.h"

namespace net_test {

// What the server received, as it received it.
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // without the server's own entries
    std::string body;
    int remotePort = -1;

    bool operator==(const ReceivedRequest&) const = default;
};

// A pattern of `size` bytes that shows where a chunk went missing or was doubled.
inline std::string patternBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return body;
}

// An HTTP server on 127.0.0.1 and an ephemeral port. Routes:
//   /echo            any method; records the request, answers 200 "echo:<method>:<body>" and two "X-Multi"
//   fields /big500          500 with a 10,000-byte body /redirect        302 to /echo /held answers once the
//   test releases held requests (or after 10 s) /held-body       sends a header block and a first chunk, the
//   rest once released /cut             promises 10,000 bytes, sends 100 and drops the connection /barrier
//   answers 200 once `barrierSize` requests are waiting together, 503 after 10 s
class LoopbackServer {
  public:
    static constexpr std::size_t kBarrierSize = 4;

    LoopbackServer() {
        server_.new_task_queue = [] { return new httplib::ThreadPool(24); };
        server_.set_keep_alive_max_count(100000);
        server_.set_tcp_nodelay(true);
        const auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_header("X-Multi", "one");
            res.set_header("X-Multi", "two");
            res.set_content("echo:" + req.method + ":" + req.body, "text/plain; charset=utf-8");
        };
        server_.Get("/echo", echo);
        server_.Post("/echo", echo);
        server_.Put("/echo", echo);
        server_.Delete("/echo", echo);
        server_.Patch("/echo", echo);
        server_.Options("/echo", echo);
        server_.Get("/big500", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(patternBody(10000), "text/plain");
        });
        server_.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_redirect("/echo");
            res.set_content("moved", "text/plain");
        });
        server_.Get("/held", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            waitForRelease();
            res.set_content("late", "text/plain");
        });
        server_.Get("/held-body", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_chunked_content_provider("text/plain",
                                             [this](std::size_t offset, httplib::DataSink& sink) {
                                                 if (offset == 0) {
                                                     return sink.write("first", 5);
                                                 }
                                                 waitForRelease();
                                                 sink.write("second", 6);
                                                 sink.done();
                                                 return true;
                                             });
        });
        server_.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(10000, "text/plain",
                                     [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         const std::string part(100, 'x');
                                         sink.write(part.data(), part.size());
                                         return false;  // drops the connection
                                     });
        });
        server_.Get("/barrier", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            ++barrierArrived_;
            changed_.notify_all();
            const bool together = changed_.wait_for(lock, std::chrono::seconds(10),
                                                    [this] { return barrierArrived_ >= kBarrierSize; });
            res.status = together ? 200 : 503;
            res.set_content("together", "text/plain");
        });
        http_.start();
    }

    ~LoopbackServer() {
        release();
        http_.stop();
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return http_.port(); }
    std::string url(const std::string& path) const { return http_.url(path); }

    std::vector<ReceivedRequest> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        received_.clear();
        barrierArrived_ = 0;
    }
    // Lets every held request go on.
    void release() {
        std::lock_guard lock(mutex_);
        ++releases_;
        changed_.notify_all();
    }
    // Waits (bounded) until `count` requests have arrived.
    bool waitForRequests(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= count; });
    }

  private:
    void record(const httplib::Request& req) {
        ReceivedRequest r{req.method, req.path, {}, req.body, req.remote_port};
        for (const auto& [name, value] : req.headers) {
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                name != "LOCAL_PORT") {
                r.headers.emplace_back(name, value);
            }
        }
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(r));
        changed_.notify_all();
    }

    void waitForRelease() {
        std::unique_lock lock(mutex_);
        const auto seen = releases_;
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return releases_ != seen; });
    }

    lumora_testing::LoopbackHttpServer http_;
    httplib::Server& server_ = http_.routes();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedRequest> received_;
    std::size_t barrierArrived_ = 0;
    std::uint64_t releases_ = 0;
};

// Records one load as the loader reports it.
class RecordingClient final : public platform::UrlLoadingClient {
  public:
    explicit RecordingClient(std::shared_ptr<platform::MainQueue> queue = nullptr)
        : queue_(std::move(queue)) {}

    void didReceiveResponse(const platform::UrlResponse& r) override {
        checkThread();
        events.push_back("response");
        response = r;
    }
    void didReceiveData(std::string chunk) override {
        checkThread();
        events.push_back("data");
        chunkSizes.push_back(chunk.size());
        body += chunk;
    }
    void didFinish(const std::optional<platform::UrlError>& e) override {
        checkThread();
        events.push_back("finish");
        ++finishes;
        error = e;
    }

    bool finished() const { return finishes > 0; }

    std::vector<std::string> events;
    std::optional<platform::UrlResponse> response;
    std::string body;
    std::vector<std::size_t> chunkSizes;
    std::optional<platform::UrlError> error;
    int finishes = 0;
    bool calledOffMainQueue = false;

  private:
    void checkThread() {
        if (queue_ && !queue_->isMain()) {
            calledOffMainQueue = true;
        }
    }
    std::shared_ptr<platform::MainQueue> queue_;
};

// Keeps every task until the test runs them, so a test can act between "queued" and "ran".
class HoldingExecutor final : public platform::Executor {
  public:
    void async(platform::Task task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        queued_.notify_all();
    }
    bool waitForTasks(std::size_t count) {
        std::unique_lock lock(mutex_);
        return queued_.wait_for(lock, std::chrono::seconds(10), [&] { return tasks_.size() >= count; });
    }
    std::size_t runAll() {
        std::size_t ran = 0;
        for (;;) {
            platform::Task task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) {
                    return ran;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++ran;
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<platform::Task> tasks_;
};

// A client that keeps its own task handle, as an owner object that is also the client would.
class SelfHoldingClient final : public platform::UrlLoadingClient {
  public:
    void didReceiveResponse(const platform::UrlResponse&) override {}
    void didReceiveData(std::string) override {}
    void didFinish(const std::optional<platform::UrlError>&) override { *finished = true; }

    platform::UrlTaskHandle handle;
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
};

// The marker a forwarding protocol puts on the copy it sends on.
inline constexpr const char* kHandledMarker = "net-test.handled";

// Passes every callback of the forwarded copy on to the requester unchanged.
class ForwardingClient final : public platform::UrlLoadingClient {
  public:
    explicit ForwardingClient(std::shared_ptr<platform::UrlLoadingClient> target)
        : target_(std::move(target)) {}
    void didReceiveResponse(const platform::UrlResponse& r) override { target_->didReceiveResponse(r); }
    void didReceiveData(std::string chunk) override { target_->didReceiveData(std::move(chunk)); }
    void didFinish(const std::optional<platform::UrlError>& e) override { target_->didFinish(e); }

  private:
    std::shared_ptr<platform::UrlLoadingClient> target_;
};

// Captures a request, sends a marked copy through the loader and passes the outcome back.
class PassThroughProtocol final : public platform::UrlProtocol {
  public:
    PassThroughProtocol(platform::UrlLoader& loader, platform::UrlRequest request,
                        std::shared_ptr<platform::UrlLoadingClient> client,
                        std::shared_ptr<platform::Executor> deliverOn,
                        std::shared_ptr<std::atomic<int>> stops)
        : loader_(loader),
          request_(std::move(request)),
          client_(std::move(client)),
          deliverOn_(std::move(deliverOn)),
          stops_(std::move(stops)) {}

    void startLoading() override {
        platform::UrlRequest copy = request_;
        copy.properties[kHandledMarker] = "true";
        task_ = loader_.start(std::move(copy), std::make_shared<ForwardingClient>(client_), deliverOn_);
    }
    void stopLoading() override {
        ++*stops_;
        task_.reset();
    }

  private:
    platform::UrlLoader& loader_;
    platform::UrlRequest request_;
    std::shared_ptr<platform::UrlLoadingClient> client_;
    std::shared_ptr<platform::Executor> deliverOn_;
    std::shared_ptr<std::atomic<int>> stops_;
    platform::UrlTaskHandle task_;
};

// Accepts unmarked requests for one path and remembers every offer it was made.
class PassThroughFactory final : public platform::UrlProtocolFactory {
  public:
    struct Offer {
        std::string url;
        bool marked = false;
        bool accepted = false;
        bool operator==(const Offer&) const = default;
    };

    PassThroughFactory(platform::UrlLoader& loader, std::string path)
        : loader_(loader), path_(std::move(path)) {}

    bool canHandle(const platform::UrlRequest& request) const override {
        const auto parts = platform::parseUrl(request.url);
        const bool marked = request.properties.contains(kHandledMarker);
        const bool accepted = parts && parts->path == path_ && !marked;
        std::lock_guard lock(mutex_);
        offers_.push_back({request.url, marked, accepted});
        return accepted;
    }

    std::shared_ptr<platform::UrlProtocol> create(platform::UrlRequest& request,
                                                  std::shared_ptr<platform::UrlLoadingClient> client,
                                                  std::shared_ptr<platform::Executor> deliverOn) override {
        return std::make_shared<PassThroughProtocol>(loader_, request, std::move(client),
                                                     std::move(deliverOn), stops);
    }

    std::vector<Offer> offers() const {
        std::lock_guard lock(mutex_);
        return offers_;
    }

    std::shared_ptr<std::atomic<int>> stops = std::make_shared<std::atomic<int>>(0);

  private:
    platform::UrlLoader& loader_;
    std::string path_;
    mutable std::mutex mutex_;
    mutable std::vector<Offer> offers_;
};

// One loopback server for a whole suite; a loader and a test main queue for each test.
class LoopbackTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = std::make_unique<LoopbackServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { server().clear(); }
    void TearDown() override { server().release(); }

    static LoopbackServer& server() { return *server_; }

    platform::UrlRequest request(const std::string& path, std::string method = "GET",
                                 std::string body = {}) const {
        platform::UrlRequest r;
        r.method = std::move(method);
        r.url = server().url(path);
        r.body = std::move(body);
        r.timeout = std::chrono::seconds(15);
        return r;
    }

    std::shared_ptr<RecordingClient> newClient() const { return std::make_shared<RecordingClient>(queue); }

    // Runs the main queue until `client` has finished.
    bool waitFor(const RecordingClient& client) {
        return queue->runUntil([&] { return client.finished(); });
    }

    // A full load started after everything before it: once it has finished, whatever the loader
    // would still have delivered for earlier loads on the main queue has run.
    void runBarrierLoad() {
        auto barrier = newClient();
        auto handle = loader->startTransport(request("/echo"), barrier, queue);
        ASSERT_TRUE(waitFor(*barrier));
        queue->runUntilIdle();
    }

    std::shared_ptr<platform::testing::VirtualClock> clock =
        std::make_shared<platform::testing::VirtualClock>();
    std::shared_ptr<platform::testing::ManualMainQueue> queue =
        std::make_shared<platform::testing::ManualMainQueue>(clock);
    // Declared last: destroyed first, while the queue it delivers to still exists.
    std::unique_ptr<platform::posix::CurlUrlLoader> loader =
        std::make_unique<platform::posix::CurlUrlLoader>();

  private:
    inline static std::unique_ptr<LoopbackServer> server_;
};

}  // namespace net_test
