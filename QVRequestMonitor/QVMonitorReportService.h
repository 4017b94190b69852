#pragma once

// The reporting interface other components use to hand the monitor a request they measured
// themselves.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Clock.h"
#include "Platform/UrlLoading.h"

namespace qvmonitor {

class QVMonitorReportService {
  public:
    virtual ~QVMonitorReportService() = default;
    // `startTime` and `responseTime` are points in time; absent ones are taken as now.
    virtual void report(const std::string& api, std::optional<platform::Clock::WallTime> startTime,
                        std::optional<platform::Clock::WallTime> responseTime,
                        const std::optional<platform::UrlError>& err, bool isCancel, bool isTimeOut,
                        const nlohmann::json& userInfo) = 0;
};

}  // namespace qvmonitor
