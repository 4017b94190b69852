/*
 * Turns a request measured elsewhere into a QVRequestMonitorCustomUploaderModel and passes it to
 * the shared monitor's custom-event upload. Times become milliseconds since 1970, and the error
 * and flags pick `result`.
 */
#include "QVRequestMonitor/QVMonitorReportServiceImpl.h"

#include <chrono>

#include "Platform/Services.h"
#include "QVRequestMonitor/QVRequestMonitor.h"

namespace qvmonitor {

namespace {

// An absent time is read from the installed clock, or 0 when there is none. A time before 1970 is
// clamped to 0.
std::uint64_t millisecondsSince1970(std::optional<platform::Clock::WallTime> time) {
    if (!time) {
        const auto& clock = platform::services().clock;
        return clock ? clock->millisecondsSince1970() : 0;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

QVRequestMonitorCustomUploaderModel QVMonitorReportServiceImpl::modelForReport(
    const std::string& api, std::optional<platform::Clock::WallTime> startTime,
    std::optional<platform::Clock::WallTime> responseTime, const std::optional<platform::UrlError>& err,
    bool isCancel, bool isTimeOut, const nlohmann::json& userInfo) {
    QVRequestMonitorCustomUploaderModel model;
    model.api = api;
    // Without an error, `errorCode` is 0.
    model.errorCode = err ? err->code : 0;
    model.startTime = millisecondsSince1970(startTime);
    model.responseTime = millisecondsSince1970(responseTime);
    // The error is checked first, so an error with `isTimeOut` set still gives 2. A timeout
    // without cancel gives 1. A timeout that was also cancelled, or a call with no flags, gives 0.
    if (err) {
        model.result = 2;
    } else if (isTimeOut && !isCancel) {
        model.result = 1;
    } else {
        model.result = 0;
    }
    model.userInfo = userInfo;
    return model;
}

void QVMonitorReportServiceImpl::report(const std::string& api,
                                        std::optional<platform::Clock::WallTime> startTime,
                                        std::optional<platform::Clock::WallTime> responseTime,
                                        const std::optional<platform::UrlError>& err, bool isCancel,
                                        bool isTimeOut, const nlohmann::json& userInfo) {
    // The model is built in full before the upload, so the upload sees only its computed fields.
    QVRequestMonitor::sharedInstance().uploadCustomEvent(
        modelForReport(api, startTime, responseTime, err, isCancel, isTimeOut, userInfo));
}

}  // namespace qvmonitor
