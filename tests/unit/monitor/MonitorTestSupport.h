#pragma once

// Shared pieces of the request-monitor tests: a loopback server with the answers the monitor has to
// classify and a receiving end for its uploads, a transport that records what reaches the wire, a
// requester that records what it is told, and a fixture that gives each test a fresh platform and
// a fresh monitor.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/Console.h"
#include "Platform/UrlLoading.h"
#include "Platform/posix/CurlUrlLoader.h"
#include "Platform/testing/TestPlatform.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "QVRequestMonitor/QVRequestMonitorUploader.h"
#include "tests/support/LoopbackHttpServer.h"

namespace monitor_test {

// A pattern of `size` bytes that shows where a chunk went missing or was doubled.
inline std::string patternBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return body;
}

struct ReceivedUpload {
    std::string method;
    std::string path;
    std::string contentType;
    std::string contentLength;
    std::string body;
};

// An HTTP server on 127.0.0.1 and an ephemeral port. Routes:
//   /api/ok               200 "ok-body" with "X-Pair: one" and "X-Pair: two"
//   /api/big?size=N       200 with N pattern bytes (default 65,536)
//   /api/fail?size=N      500 with N pattern bytes (default 10,000), sent in chunks of 1,000 bytes
//   /api/status?value=V   503 "down" with "api-monitor-service-status: V"
//   /api/binary           500 with a body that is not UTF-8
//   /api/held             200 "late" once the test releases held requests (or after 10 s)
//   /monitor/api-monitor  POST: records the upload, answers `uploadStatus` with a JSON body
class MonitorServer {
  public:
    static constexpr std::size_t kChunk = 1000;
    static constexpr const char* kSentContentType = "X-Sent-Content-Type";

    MonitorServer() {
        server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
        server_.set_keep_alive_max_count(100000);  // the same connection headers on every answer
        server_.Get("/api/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Pair", "one");
            res.set_header("X-Pair", "two");
            res.set_content("ok-body", "text/plain");
        });
        server_.Get("/api/big", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(patternBody(sizeParameter(req, 65536)), "application/octet-stream");
        });
        server_.Get("/api/fail", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 500;
            const auto body = std::make_shared<std::string>(patternBody(sizeParameter(req, 10000)));
            res.set_chunked_content_provider("text/plain",
                                             [body](std::size_t offset, httplib::DataSink& sink) {
                                                 if (offset >= body->size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 const auto length = std::min(kChunk, body->size() - offset);
                                                 return sink.write(body->data() + offset, length);
                                             });
        });
        server_.Get("/api/status", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 503;
            res.set_header("api-monitor-service-status", req.get_param_value("value"));
            res.set_content("down", "text/plain");
        });
        server_.Get("/api/binary", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(std::string("bad \xff\xfe bytes"), "application/octet-stream");
        });
        // A 500 whose first chunk crosses the saving limit in the middle of a three-byte character;
        // the rest follows once the test releases it.
        server_.Get("/api/cutchar", [this](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_chunked_content_provider(
                "text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
                    const std::string euro = "\xE2\x82\xAC";
                    if (offset == 0) {
                        const std::string first = std::string(4095, 'a') + euro.substr(0, 2);
                        return sink.write(first.data(), first.size());
                    }
                    waitForRelease();
                    const std::string rest = euro.substr(2) + euro + euro;
                    sink.write(rest.data(), rest.size());
                    sink.done();
                    return true;
                });
        });
        server_.Get("/api/held", [this](const httplib::Request&, httplib::Response& res) {
            waitForRelease();
            res.set_content("late", "text/plain");
        });
        // The body as sent: the library would otherwise parse a multipart body itself (and refuse
        // one it reads differently). The pre-routing step gets the library's own, mutable request
        // before the body is read; only the header map is changed there.
        server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
            auto& request = const_cast<httplib::Request&>(req);
            const auto found = request.headers.find("Content-Type");
            if (found != request.headers.end()) {
                std::string value = found->second;
                request.headers.erase(found);
                request.headers.emplace(kSentContentType, std::move(value));
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server_.Post("/monitor/api-monitor", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                uploads_.push_back({req.method, req.path, req.get_header_value(kSentContentType),
                                    req.get_header_value("Content-Length"), req.body});
                changed_.notify_all();
            }
            {
                std::unique_lock lock(mutex_);
                maxActiveUploads_ = std::max(maxActiveUploads_, ++activeUploads_);
                changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !holdUploads_; });
                --activeUploads_;
            }
            res.status = uploadStatus;
            res.set_content(R"({"code":0})", "application/json");
        });
        http_.start();
    }

    ~MonitorServer() {
        release();
        http_.stop();
    }

    MonitorServer(const MonitorServer&) = delete;
    MonitorServer& operator=(const MonitorServer&) = delete;

    int port() const { return http_.port(); }
    std::string url(const std::string& path) const { return http_.url(path); }
    std::string uploadUrl() const { return url("/monitor/api-monitor"); }

    std::vector<ReceivedUpload> uploads() const {
        std::lock_guard lock(mutex_);
        return uploads_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        uploads_.clear();
        uploadStatus = 200;
        maxActiveUploads_ = 0;
    }
    // Waits (bounded) until `count` uploads have arrived.
    bool waitForUploads(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return uploads_.size() >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++releases_;
        holdUploads_ = false;
        changed_.notify_all();
    }
    // While held, uploads are recorded but not answered (until release()).
    void holdUploads() {
        std::lock_guard lock(mutex_);
        holdUploads_ = true;
    }
    // Waits at most `limit` until `count` uploads have arrived.
    bool waitForUploadsWithin(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return uploads_.size() >= count; });
    }
    // The most uploads the service was answering at one time.
    int maxActiveUploads() const {
        std::lock_guard lock(mutex_);
        return maxActiveUploads_;
    }

    std::atomic<int> uploadStatus{200};

  private:
    static std::size_t sizeParameter(const httplib::Request& req, std::size_t fallback) {
        return req.has_param("size") ? static_cast<std::size_t>(std::stoul(req.get_param_value("size")))
                                     : fallback;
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
    std::vector<ReceivedUpload> uploads_;
    std::uint64_t releases_ = 0;
    bool holdUploads_ = false;
    int activeUploads_ = 0;
    int maxActiveUploads_ = 0;
};

// The URL-loading service of the tests: libcurl underneath, with a record of every request that
// reaches the wire and of the buffers it hands out, and a host that is "not connected" (-1009).
class RecordingTransport final : public platform::UrlLoader {
  public:
    static constexpr const char* kOfflineHost = "offline.test";

    struct Sent {
        std::string url;
        std::map<std::string, std::string> properties;
    };

    platform::UrlTaskHandle startTransport(platform::UrlRequest request,
                                           std::shared_ptr<platform::UrlLoadingClient> client,
                                           std::shared_ptr<platform::Executor> deliverOn) override {
        {
            std::lock_guard lock(state_->mutex);
            state_->sent.push_back({request.url, request.properties});
        }
        const auto parts = platform::parseUrl(request.url);
        if (parts && parts->host == kOfflineHost) {
            deliverOn->async([client] {
                client->didFinish(platform::UrlError{platform::url_error::kNotConnectedToInternet,
                                                     "The Internet connection appears to be offline."});
            });
            return std::make_shared<NothingToCancel>();
        }
        return curl_.startTransport(std::move(request),
                                    std::make_shared<ChunkRecorder>(std::move(client), state_),
                                    std::move(deliverOn));
    }

    // The requests sent to `url` (the monitor's own uploads go elsewhere).
    std::vector<Sent> sentTo(const std::string& url) const {
        std::lock_guard lock(state_->mutex);
        std::vector<Sent> matching;
        for (const auto& sent : state_->sent) {
            if (sent.url == url) {
                matching.push_back(sent);
            }
        }
        return matching;
    }
    // The addresses of the buffers the engine handed out, in order.
    std::vector<const char*> chunkBuffers() const {
        std::lock_guard lock(state_->mutex);
        return state_->chunks;
    }
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->sent.clear();
        state_->chunks.clear();
    }

  private:
    struct State {
        mutable std::mutex mutex;
        std::vector<Sent> sent;
        std::vector<const char*> chunks;
    };

    class NothingToCancel final : public platform::UrlTask {
      public:
        void cancel() override {}
    };

    class ChunkRecorder final : public platform::UrlLoadingClient {
      public:
        ChunkRecorder(std::shared_ptr<platform::UrlLoadingClient> inner, std::shared_ptr<State> state)
            : inner_(std::move(inner)), state_(std::move(state)) {}
        void didReceiveResponse(const platform::UrlResponse& response) override {
            inner_->didReceiveResponse(response);
        }
        void didReceiveData(std::string chunk) override {
            {
                std::lock_guard lock(state_->mutex);
                state_->chunks.push_back(chunk.data());
            }
            inner_->didReceiveData(std::move(chunk));
        }
        void didFinish(const std::optional<platform::UrlError>& error) override { inner_->didFinish(error); }

      private:
        std::shared_ptr<platform::UrlLoadingClient> inner_;
        std::shared_ptr<State> state_;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
    platform::posix::CurlUrlLoader curl_;
};

// Records one load as the requester is told of it.
class Requester final : public platform::UrlLoadingClient {
  public:
    explicit Requester(std::shared_ptr<platform::MainQueue> queue) : queue_(std::move(queue)) {}

    void didReceiveResponse(const platform::UrlResponse& r) override {
        checkThread();
        events.push_back("response");
        response = r;
    }
    void didReceiveData(std::string chunk) override {
        checkThread();
        events.push_back("data");
        chunkSizes.push_back(chunk.size());
        chunkBuffers.push_back(chunk.data());
        body += chunk;
        chunks.push_back(std::move(chunk));  // kept, so that no later buffer can take its address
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
    std::vector<const char*> chunkBuffers;
    std::vector<std::string> chunks;
    std::optional<platform::UrlError> error;
    int finishes = 0;
    bool calledOffMainQueue = false;

  private:
    void checkThread() {
        if (!queue_->isMain()) {
            calledOffMainQueue = true;
        }
    }
    std::shared_ptr<platform::MainQueue> queue_;
};

// One loopback server for the suite; a fresh platform and a fresh monitor for each test.
class MonitorTest : public ::testing::Test {
  protected:
    static inline const std::map<std::string, std::string> kTable = {
        {"/api/ok", "ok_api"},           {"/api/big", "big_api"},       {"/api/fail", "fail_api"},
        {"/api/status", "status_api"},   {"/api/binary", "binary_api"}, {"/api/held", "held_api"},
        {"/api/cutchar", "cutchar_api"},
    };

    static void SetUpTestSuite() { server_ = std::make_unique<MonitorServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    MonitorTest() {
        platform.services.urlLoader = transport;
        platform.install();
        platform::Console::shared().clear();
        platform::Console::shared().setEcho(false);
        qvmonitor::QVRequestMonitor::resetForTesting();
        server().clear();
    }
    ~MonitorTest() override {
        server().release();
        qvmonitor::QVRequestMonitor::resetForTesting();
    }

    static MonitorServer& server() { return *server_; }

    // Configures the monitor as the application does and starts it. `uploadAddress` "" keeps every
    // event in the store (each upload fails before it leaves).
    void startMonitor(const std::string& uploadAddress) {
        auto& monitor = qvmonitor::QVRequestMonitor::sharedInstance();
        monitor.setMonitoredRequests(kTable);
        monitor.setMonitorServerAPI(uploadAddress);
        monitor.setIdfa("idfa-1");
        monitor.setMid("17.2");
        monitor.setProduct("Pictavo-iOS");
        monitor.setKeyfrom("pictavo.2.3.0.iphonepro");
        monitor.setModel("iPhone15,2");
        monitor.setNetworkTypeBlock([] { return std::optional<std::string>("wifi"); });
        ASSERT_TRUE(monitor.start());
        platform.mainQueue->runUntilIdle();  // installs the table
    }

    // A new process over the same data: the monitor's singletons go and it starts again.
    void restartMonitor(const std::string& uploadAddress) {
        qvmonitor::QVRequestMonitor::resetForTesting();
        platform.restart();
        startMonitor(uploadAddress);
    }

    platform::UrlRequest get(const std::string& path) const {
        platform::UrlRequest r;
        r.url = server().url(path);
        r.timeout = std::chrono::seconds(15);
        return r;
    }

    // Starts `request` through the process's URL-loading service as the application would.
    std::shared_ptr<Requester> begin(const platform::UrlRequest& request, platform::UrlTaskHandle& handle) {
        auto requester = std::make_shared<Requester>(platform.mainQueue);
        handle = platform.services.urlLoader->start(request, requester, platform.mainQueue);
        return requester;
    }

    std::shared_ptr<Requester> load(const platform::UrlRequest& request) {
        platform::UrlTaskHandle handle;
        auto requester = begin(request, handle);
        EXPECT_TRUE(platform.mainQueue->runUntil([&] { return requester->finished(); }));
        return requester;
    }

    // The same request straight on the wire, past every protocol.
    std::shared_ptr<Requester> loadDirect(const platform::UrlRequest& request) {
        auto requester = std::make_shared<Requester>(platform.mainQueue);
        auto handle = transport->startTransport(request, requester, platform.mainQueue);
        EXPECT_TRUE(platform.mainQueue->runUntil([&] { return requester->finished(); }));
        return requester;
    }

    // The content maps of the stored events, oldest first, once everything accepted is stored.
    std::vector<nlohmann::json> storedContents() {
        EXPECT_TRUE(qvmonitor::QVRequestMonitor::waitUntilIdle());
        std::vector<nlohmann::json> contents;
        if (auto uploader = qvmonitor::QVRequestMonitorUploader::existing()) {
            for (const auto& event : uploader->database().getPendingEvents()) {
                contents.push_back(event.content);
            }
        }
        return contents;
    }

    std::filesystem::path storePath() const {
        return platform.services.directories.documents / qvmonitor::QVRequestMonitorDatabase::kFileName;
    }

    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    platform::testing::TestPlatform platform;

  private:
    inline static std::unique_ptr<MonitorServer> server_;
};

}  // namespace monitor_test
