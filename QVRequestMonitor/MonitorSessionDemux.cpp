#include "QVRequestMonitor/MonitorSessionDemux.h"

#include <utility>

#include "Platform/Services.h"
#include "QVRequestMonitor/ExecutorGate.h"

namespace qvmonitor {

namespace {

// The session's side of one forwarded task: each callback of the copy goes to the task's delegate
// on the recorded executor. The URL loader releases it once the copy has finished, and with it the
// delegate.
class ForwardedTaskClient final : public platform::UrlLoadingClient {
  public:
    explicit ForwardedTaskClient(MonitorSessionDemuxTaskInfo info) : qvRequestMonitorInfo_(std::move(info)) {}

    void didReceiveResponse(const platform::UrlResponse& response) override {
        qvRequestMonitorInfo_.thread->async([delegate = qvRequestMonitorInfo_.delegate, response] {
            delegate->didReceiveResponse(response);
        });
    }

    void didReceiveData(std::string chunk) override {
        // The bytes move along; they are never copied on the way.
        qvRequestMonitorInfo_.thread->async(
            [delegate = qvRequestMonitorInfo_.delegate, chunk = std::move(chunk)]() mutable {
                delegate->didReceiveData(std::move(chunk));
            });
    }

    void didFinish(const std::optional<platform::UrlError>& error) override {
        qvRequestMonitorInfo_.thread->async(
            [delegate = qvRequestMonitorInfo_.delegate, error] { delegate->didCompleteWithError(error); });
    }

  private:
    MonitorSessionDemuxTaskInfo qvRequestMonitorInfo_;
};

}  // namespace

MonitorSessionDemux::MonitorSessionDemux(std::shared_ptr<platform::UrlLoader> configuration)
    : configuration_(std::move(configuration)),
      sessionDelegateQueue_(std::make_unique<platform::SerialQueue>(kQueueName)),
      // Once the session is gone, late callbacks are handed on from the loader's thread, so every
      // forwarded task still reaches its end.
      gate_(std::make_shared<ExecutorGate>(*sessionDelegateQueue_, ExecutorGate::WhenShut::runInline)) {}

MonitorSessionDemux::~MonitorSessionDemux() {
    gate_->shut();
    sessionDelegateQueue_.reset();  // hands on what is queued, then stops
}

platform::UrlTaskHandle MonitorSessionDemux::dataTaskWithRequest(
    platform::UrlRequest request, std::shared_ptr<MonitorSessionDemuxDelegate> delegate,
    std::shared_ptr<platform::Executor> thread) {
    if (!delegate || !thread) {
        return nullptr;
    }
    auto session = configuration_ ? configuration_ : platform::services().urlLoader;
    if (!session) {
        return nullptr;
    }
    auto client = std::make_shared<ForwardedTaskClient>(
        MonitorSessionDemuxTaskInfo{std::move(delegate), std::move(thread)});
    return session->start(std::move(request), std::move(client), gate_);
}

}  // namespace qvmonitor
