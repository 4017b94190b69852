// Added latency of a captured request against the same request uncaptured, over loopback with a
// 10 KiB answer (captured and uncaptured requests interleaved, in rounds: the median of the rounds'
// figures with their spread, see BM_LoopbackLatency10KiB), and a check that successful bodies reach the
// requester in the buffers the HTTP engine filled (no copy on the way through the monitor).
//
//   build-monitor/bench/bench_request_monitor

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Platform/Console.h"
#include "Platform/posix/CurlUrlLoader.h"
#include "Platform/testing/TestPlatform.h"
#include "QVRequestMonitor/QVRequestMonitor.h"

namespace {

constexpr std::size_t kBodySize = 10 * 1024;

class LoopbackServer {
  public:
    LoopbackServer() {
        // Without it the answer's header and body writes wait on delayed acknowledgements (~40 ms),
        // which would hide everything else.
        server_.set_tcp_nodelay(true);
        for (const char* path : {"/bench/captured", "/bench/plain"}) {
            server_.Get(path, [](const httplib::Request& req, httplib::Response& res) {
                const auto size = req.has_param("size") ? std::stoul(req.get_param_value("size")) : kBodySize;
                res.set_content(std::string(size, 'x'), "application/octet-stream");
            });
        }
        server_.Post("/monitor/api-monitor", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"code":0})", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// libcurl underneath, remembering the buffers it hands out.
class RecordingTransport final : public platform::UrlLoader {
  public:
    platform::UrlTaskHandle startTransport(platform::UrlRequest request,
                                           std::shared_ptr<platform::UrlLoadingClient> client,
                                           std::shared_ptr<platform::Executor> deliverOn) override {
        return curl_.startTransport(std::move(request),
                                    std::make_shared<Recorder>(std::move(client), buffers_),
                                    std::move(deliverOn));
    }
    std::vector<const char*> takeBuffers() {
        std::lock_guard lock(buffers_->mutex);
        return std::exchange(buffers_->list, {});
    }

  private:
    struct Buffers {
        std::mutex mutex;
        std::vector<const char*> list;
    };
    class Recorder final : public platform::UrlLoadingClient {
      public:
        Recorder(std::shared_ptr<platform::UrlLoadingClient> inner, std::shared_ptr<Buffers> buffers)
            : inner_(std::move(inner)), buffers_(std::move(buffers)) {}
        void didReceiveResponse(const platform::UrlResponse& response) override {
            inner_->didReceiveResponse(response);
        }
        void didReceiveData(std::string chunk) override {
            {
                std::lock_guard lock(buffers_->mutex);
                buffers_->list.push_back(chunk.data());
            }
            inner_->didReceiveData(std::move(chunk));
        }
        void didFinish(const std::optional<platform::UrlError>& error) override { inner_->didFinish(error); }

      private:
        std::shared_ptr<platform::UrlLoadingClient> inner_;
        std::shared_ptr<Buffers> buffers_;
    };

    std::shared_ptr<Buffers> buffers_ = std::make_shared<Buffers>();
    platform::posix::CurlUrlLoader curl_;
};

// The requester: keeps the chunks it is given and signals the end.
class Waiter final : public platform::UrlLoadingClient {
  public:
    void didReceiveResponse(const platform::UrlResponse&) override {}
    void didReceiveData(std::string chunk) override {
        buffers.push_back(chunk.data());
        bytes += chunk.size();
        chunks.push_back(std::move(chunk));
    }
    void didFinish(const std::optional<platform::UrlError>& e) override {
        std::lock_guard lock(mutex_);
        failed = e.has_value();
        done_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
    }

    std::vector<const char*> buffers;
    std::vector<std::string> chunks;
    std::size_t bytes = 0;
    bool failed = false;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

// The process as the application runs it: the monitor started over the platform's URL loading,
// requests started from a thread of their own and answered on a serial queue.
class Process {
  public:
    Process() {
        platform_.services.urlLoader = transport_;
        platform_.install();
        platform::Console::shared().setEcho(false);
        qvmonitor::QVRequestMonitor::resetForTesting();
        auto& monitor = qvmonitor::QVRequestMonitor::sharedInstance();
        monitor.setMonitoredRequests({{"/bench/captured", "bench_captured"}});
        monitor.setMonitorServerAPI(server_.url("/monitor/api-monitor"));
        monitor.setNetworkTypeBlock([] { return std::optional<std::string>("wifi"); });
        monitor.start();
        platform_.mainQueue->runUntilIdle();
    }
    ~Process() {
        qvmonitor::QVRequestMonitor::waitUntilIdle();
        qvmonitor::QVRequestMonitor::resetForTesting();
    }

    // One load to its end; the time it took in microseconds.
    double timedLoad(const std::string& path, const std::shared_ptr<Waiter>& waiter) {
        platform::UrlRequest request;
        request.url = server_.url(path);
        const auto start = std::chrono::steady_clock::now();
        auto handle = platform_.services.urlLoader->start(std::move(request), waiter, requester_);
        waiter->wait();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }

    double timedLoad(const std::string& path) {
        auto waiter = std::make_shared<Waiter>();
        const auto us = timedLoad(path, waiter);
        if (waiter->failed || waiter->bytes != kBodySize) {
            std::fprintf(stderr, "load of %s failed\n", path.c_str());
        }
        return us;
    }

    RecordingTransport& transport() { return *transport_; }

  private:
    LoopbackServer server_;
    std::shared_ptr<RecordingTransport> transport_ = std::make_shared<RecordingTransport>();
    platform::testing::TestPlatform platform_;
    std::shared_ptr<platform::SerialQueue> requester_ = std::make_shared<platform::SerialQueue>("requester");
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// The added latency is measured in rounds. Each round sends kPairsPerRound pairs: one captured and one
// uncaptured request back to back, in an order drawn at random for each pair, so that both kinds see
// the same connections, queues and moments of a busy machine. A round's figure is the median of its
// pairs' differences (captured minus uncaptured) over its median uncaptured latency; the benchmark
// reports the median of the rounds' figures with their spread (the lowest, the highest, and the
// middle half), so one slow moment of the machine moves one round, not the figure.
constexpr int kRounds = 9;
constexpr int kPairsPerRound = 400;

void BM_LoopbackLatency10KiB(benchmark::State& state) {
    Process process;
    for (int i = 0; i < 200; ++i) {  // warm the connections and the queues
        process.timedLoad("/bench/plain");
        process.timedLoad("/bench/captured");
    }
    std::mt19937 order(20240601);
    std::vector<double> plain;
    std::vector<double> captured;
    std::vector<double> roundPct;
    std::vector<double> roundUs;
    for (auto _ : state) {
        std::vector<double> roundPlain;
        std::vector<double> differences;
        for (int i = 0; i < kPairsPerRound; ++i) {
            double c = 0;
            double p = 0;
            if (order() & 1u) {
                c = process.timedLoad("/bench/captured");
                p = process.timedLoad("/bench/plain");
            } else {
                p = process.timedLoad("/bench/plain");
                c = process.timedLoad("/bench/captured");
            }
            plain.push_back(p);
            captured.push_back(c);
            roundPlain.push_back(p);
            differences.push_back(c - p);
        }
        const double added = percentile(differences, 0.5);
        roundUs.push_back(added);
        roundPct.push_back(100.0 * added / percentile(roundPlain, 0.5));
    }
    state.counters["rounds"] = static_cast<double>(roundPct.size());
    state.counters["uncaptured_median_us"] = percentile(plain, 0.5);
    state.counters["uncaptured_p99_us"] = percentile(plain, 0.99);
    state.counters["captured_median_us"] = percentile(captured, 0.5);
    state.counters["captured_p99_us"] = percentile(captured, 0.99);
    state.counters["added_p99_us"] = percentile(captured, 0.99) - percentile(plain, 0.99);
    state.counters["added_median_us"] = percentile(roundUs, 0.5);
    state.counters["added_median_pct"] = percentile(roundPct, 0.5);
    state.counters["added_pct_min"] = percentile(roundPct, 0.0);
    state.counters["added_pct_q1"] = percentile(roundPct, 0.25);
    state.counters["added_pct_q3"] = percentile(roundPct, 0.75);
    state.counters["added_pct_max"] = percentile(roundPct, 1.0);
}
BENCHMARK(BM_LoopbackLatency10KiB)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// Successful bodies pass through the capture in the buffers the HTTP engine filled: every chunk
// the requester holds has the address the engine gave it.
void BM_SuccessfulBodyCopies(benchmark::State& state) {
    Process process;
    const std::string path = "/bench/captured?size=" + std::to_string(state.range(0));
    std::size_t chunks = 0;
    std::size_t copies = 0;
    for (auto _ : state) {
        process.transport().takeBuffers();
        auto waiter = std::make_shared<Waiter>();
        process.timedLoad(path, waiter);
        const auto engine = process.transport().takeBuffers();
        chunks += waiter->buffers.size();
        // (The engine's list may also hold the buffers of a monitor upload's answer.)
        for (const char* buffer : waiter->buffers) {
            if (std::find(engine.begin(), engine.end(), buffer) == engine.end()) {
                ++copies;
            }
        }
    }
    state.counters["chunks"] = static_cast<double>(chunks);
    state.counters["body_copies"] = static_cast<double>(copies);
}
BENCHMARK(BM_SuccessfulBodyCopies)
    ->Arg(10 * 1024)
    ->Arg(1 << 20)
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
