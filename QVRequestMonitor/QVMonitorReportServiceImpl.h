#pragma once

// The report service on top of the monitor: each report becomes a caller-reported event. Its
// "responseTime" is the point in time the answer came, not an elapsed time.

#include "QVRequestMonitor/QVMonitorReportService.h"
#include "QVRequestMonitor/QVRequestMonitorCustomUploaderModel.h"

namespace qvmonitor {

class QVMonitorReportServiceImpl final : public QVMonitorReportService {
  public:
    void report(const std::string& api, std::optional<platform::Clock::WallTime> startTime,
                std::optional<platform::Clock::WallTime> responseTime,
                const std::optional<platform::UrlError>& err, bool isCancel, bool isTimeOut,
                const nlohmann::json& userInfo) override;

    // The model a report turns into. Dates before 1970 count as 0.
    static QVRequestMonitorCustomUploaderModel modelForReport(
        const std::string& api, std::optional<platform::Clock::WallTime> startTime,
        std::optional<platform::Clock::WallTime> responseTime, const std::optional<platform::UrlError>& err,
        bool isCancel, bool isTimeOut, const nlohmann::json& userInfo);
};

}  // namespace qvmonitor
