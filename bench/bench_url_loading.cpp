// One GET of a 10 KiB body from a loopback server through the URL loader: straight to the
// transport, and through a registered protocol that forwards a marked copy (one extra hop).
// Run with repetitions; the median row is the figure to read.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "Platform/SerialQueue.h"
#include "Platform/UrlLoading.h"
#include "Platform/posix/CurlUrlLoader.h"

namespace {

using namespace platform;

// The server answers every GET with this many bytes, and runGets stops the benchmark with an error
// at the first load whose body has any other size.
constexpr std::size_t kBodySize = 10 * 1024;
// Set on the forwarded copy of a request; canHandle declines any request carrying it, so the copy
// the pass-through protocol starts is not handed back to that protocol again.
constexpr const char* kMarker = "bench.forwarded";

class LoopbackServer {
  public:
    LoopbackServer() {
        // Disables Nagle's algorithm so the answer's small header and body writes go out at once
        // instead of waiting on acknowledgements.
        server_.set_tcp_nodelay(true);
        // Raised so the server does not close the kept-alive connection after a set number of
        // requests, which would put reconnects into measured loads.
        server_.set_keep_alive_max_count(1000000);
        server_.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kBodySize, 'b'), "application/octet-stream");
        });
        // The port is read before the listening thread starts, so url() is usable as soon as the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // stop() has to come first: listen_after_bind blocks the thread until the server is stopped,
    // so joining first would never return.
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/bytes"; }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Hands each callback to the requester's client unchanged; it only adds the extra hop.
class ForwardingClient final : public UrlLoadingClient {
  public:
    explicit ForwardingClient(std::shared_ptr<UrlLoadingClient> target) : target_(std::move(target)) {}
    void didReceiveResponse(const UrlResponse& r) override { target_->didReceiveResponse(r); }
    void didReceiveData(std::string chunk) override { target_->didReceiveData(std::move(chunk)); }
    void didFinish(const std::optional<UrlError>& e) override { target_->didFinish(e); }

  private:
    std::shared_ptr<UrlLoadingClient> target_;
};

class PassThroughProtocol final : public UrlProtocol {
  public:
    PassThroughProtocol(UrlLoader& loader, UrlRequest request, std::shared_ptr<UrlLoadingClient> client,
                        std::shared_ptr<Executor> deliverOn)
        : loader_(loader),
          request_(std::move(request)),
          client_(std::move(client)),
          deliverOn_(std::move(deliverOn)) {}
    // Copies the stored request, marks the copy and starts it on the same loader; the handle stays
    // in task_ until stopLoading resets it.
    void startLoading() override {
        UrlRequest copy = request_;
        copy.properties[kMarker] = "true";
        task_ = loader_.start(std::move(copy), std::make_shared<ForwardingClient>(client_), deliverOn_);
    }
    void stopLoading() override { task_.reset(); }

  private:
    UrlLoader& loader_;
    UrlRequest request_;
    std::shared_ptr<UrlLoadingClient> client_;
    std::shared_ptr<Executor> deliverOn_;
    UrlTaskHandle task_;
};

class PassThroughFactory final : public UrlProtocolFactory {
  public:
    explicit PassThroughFactory(UrlLoader& loader) : loader_(loader) {}
    bool canHandle(const UrlRequest& request) const override { return !request.properties.contains(kMarker); }
    std::shared_ptr<UrlProtocol> create(UrlRequest& request, std::shared_ptr<UrlLoadingClient> client,
                                        std::shared_ptr<Executor> deliverOn) override {
        return std::make_shared<PassThroughProtocol>(loader_, request, std::move(client),
                                                     std::move(deliverOn));
    }

  private:
    UrlLoader& loader_;
};

// One server for the whole process, started on the first call and shared by both benchmarks.
LoopbackServer& server() {
    static LoopbackServer instance;
    return instance;
}

void runGets(benchmark::State& state, bool viaProtocol) {
    posix::CurlUrlLoader loader;
    auto delivery = std::make_shared<SerialQueue>("bench.delivery");
    if (viaProtocol) {
        loader.registerProtocol(std::make_shared<PassThroughFactory>(loader));
    }
    UrlRequest request;
    request.url = server().url();

    // Blocks the benchmark thread on the future until the completion, run on the delivery queue,
    // sets the result; the handle is held until then.
    const auto getOnce = [&] {
        auto done = std::make_shared<std::promise<UrlResult>>();
        auto result = done->get_future();
        auto handle = loader.load(request, delivery, [done](UrlResult r) { done->set_value(std::move(r)); });
        return result.get();
    };
    // The first load opens the connection; every measured one reuses it.
    getOnce();
    for (auto _ : state) {
        const UrlResult result = getOnce();
        if (!result.succeeded() || result.response->statusCode != 200 || result.body.size() != kBodySize) {
            state.SkipWithError("the load did not return the 10 KiB body");
            break;
        }
    }
    // Counts only completed iterations; after an error break this is the number that finished
    // before it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
    // Drained before the queue and the loader leave scope.
    delivery->drain();
}

void BM_GetDirect(benchmark::State& state) {
    runGets(state, false);
}
void BM_GetViaPassThroughProtocol(benchmark::State& state) {
    runGets(state, true);
}

// Real time, because the thread spends each load blocked on the future and its CPU time would miss
// the wait; nine repetitions, reporting only mean, median and spread.
BENCHMARK(BM_GetDirect)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GetViaPassThroughProtocol)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
