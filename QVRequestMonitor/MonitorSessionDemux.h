#pragma once

// The one forwarding session of the process. Every captured request runs its marked copy through
// here: the copy's response, data and completion arrive on the session's own serial queue
// ("QVMonitorSessionDemux") and are handed on, without waiting, to the capturing instance on the
// executor that started the capture.

#include <memory>
#include <optional>
#include <string>

#include "Platform/RunTime.h"
#include "Platform/SerialQueue.h"
#include "Platform/UrlLoading.h"

namespace qvmonitor {

class ExecutorGate;

// What the forwarding session tells the instance that forwarded a request.
class MonitorSessionDemuxDelegate {
  public:
    virtual ~MonitorSessionDemuxDelegate() = default;
    virtual void didReceiveResponse(const platform::UrlResponse& response) = 0;
    virtual void didReceiveData(std::string chunk) = 0;
    virtual void didCompleteWithError(const std::optional<platform::UrlError>& error) = 0;
};

// Attached to each forwarded task: who receives its callbacks and where they run.
struct MonitorSessionDemuxTaskInfo {
    std::shared_ptr<MonitorSessionDemuxDelegate> delegate;
    std::shared_ptr<platform::Executor> thread;
};

class MonitorSessionDemux {
  public:
    static constexpr const char* kQueueName = "QVMonitorSessionDemux";

    // `configuration` is the URL-loading service the copies go through; none means the process's
    // installed service, looked up for each task.
    explicit MonitorSessionDemux(std::shared_ptr<platform::UrlLoader> configuration = nullptr);
    ~MonitorSessionDemux();
    MonitorSessionDemux(const MonitorSessionDemux&) = delete;
    MonitorSessionDemux& operator=(const MonitorSessionDemux&) = delete;

    // Starts `request` and reports it to `delegate` on `thread`. No task when the delegate or the
    // thread is missing, or when there is no URL-loading service to send it through.
    platform::UrlTaskHandle dataTaskWithRequest(platform::UrlRequest request,
                                                std::shared_ptr<MonitorSessionDemuxDelegate> delegate,
                                                std::shared_ptr<platform::Executor> thread);

    const std::string& description() const { return sessionDelegateQueue_->name(); }
    // Waits until every callback that reached the session so far has been handed on.
    void drain() { sessionDelegateQueue_->drain(); }

  private:
    std::shared_ptr<platform::UrlLoader> configuration_;
    std::unique_ptr<platform::SerialQueue> sessionDelegateQueue_;
    std::shared_ptr<ExecutorGate> gate_;
};

}  // namespace qvmonitor
