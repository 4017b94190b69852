#pragma once

// Capture of the process's HTTP requests. Once started, the monitor is registered with the
// platform's URL-loading service, which offers it every request. A request whose path is in the
// monitored-request table is captured: a marked copy runs through the forwarding session, the
// requester receives the copy's response, data and completion unchanged on its own executor, and
// the outcome goes to the uploader as an attribute map.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Clock.h"
#include "Platform/RunTime.h"
#include "Platform/UrlLoading.h"
#include "QVRequestMonitor/MonitorSessionDemux.h"

namespace qvmonitor {

class QVRequestMonitorUploader;

// Path (matched exactly, without the query) -> monitoring name.
using MonitoredRequestTable = std::map<std::string, std::string>;

class QVRequestMonitorProtocol final : public platform::UrlProtocol,
                                       public MonitorSessionDemuxDelegate,
                                       public std::enable_shared_from_this<QVRequestMonitorProtocol> {
  public:
    // The request property set on a forwarded copy so that it is not captured again.
    static constexpr const char* kHandledMarker = "com.brindle.dict.requestMonitorProtocol";
    // Error bodies are saved until they hold more than this many bytes.
    static constexpr std::size_t kSavedBodyLimit = 4096;

    // Replaces the table; in force for every request started after the call returns.
    static void setTargetRequests(MonitoredRequestTable table);
    // Adds entries to the table (an existing path takes the new name), in force at once.
    static void addTargetRequests(MonitoredRequestTable entries);
    // The installed table.
    static std::shared_ptr<const MonitoredRequestTable> targetRequests();

    // Sends the events left from earlier runs and registers the monitor with the process's
    // URL-loading service. False (with a console line) when no such service is installed.
    static bool start();
    // True once start() has registered the monitor with the installed URL-loading service.
    static bool isRegistered();
    // The process's forwarding session, created on first use.
    static std::shared_ptr<MonitorSessionDemux> sharedDemux();

    // True when the request is captured: its path is in the table, it does not carry the handled
    // marker, and its scheme is exactly "http" or "https".
    static bool canInitWithRequest(const platform::UrlRequest& request);
    static const platform::UrlRequest& canonicalRequestForRequest(const platform::UrlRequest& request) {
        return request;
    }

    // Unregisters the monitor, empties the table and takes the forwarding session down.
    static void resetShared();

    QVRequestMonitorProtocol(platform::UrlRequest request, std::shared_ptr<platform::UrlLoadingClient> client,
                             std::shared_ptr<platform::Executor> clientThread);
    ~QVRequestMonitorProtocol() override;

    void startLoading() override;
    void stopLoading() override;

    // Callbacks of the forwarded copy, on `clientThread`.
    void didReceiveResponse(const platform::UrlResponse& response) override;
    void didReceiveData(std::string chunk) override;
    void didCompleteWithError(const std::optional<platform::UrlError>& error) override;

    const std::string& api() const { return api_; }

  private:
    nlohmann::json attributesForCompletion(const std::optional<platform::UrlError>& error) const;

    bool isNeedSaveResponssData_ = false;
    std::shared_ptr<platform::Executor> clientThread_;
    std::mutex taskMutex_;
    platform::UrlTaskHandle task_;  // the copy in the forwarding session; released once it completed
    bool completed_ = false;
    std::string api_;
    std::uint64_t startTime_ = 0;
    std::uint64_t responseTime_ = 0;
    std::string body_;

    platform::UrlRequest request_;
    std::shared_ptr<platform::UrlLoadingClient> client_;
    std::optional<platform::UrlResponse> response_;
    platform::Clock::MonotonicTime started_{};
    std::weak_ptr<QVRequestMonitorUploader> uploader_;
};

}  // namespace qvmonitor
