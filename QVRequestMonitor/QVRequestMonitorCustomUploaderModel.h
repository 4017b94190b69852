#pragma once

// A request measured and reported by its caller rather than captured.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qvmonitor {

struct QVRequestMonitorCustomUploaderModel {
    std::string api;           // required
    std::uint64_t result = 0;  // 0 success, 1 time-out, any other value failure
    std::int64_t errorCode = 0;
    std::uint64_t startTime = 0;     // milliseconds
    std::uint64_t responseTime = 0;  // milliseconds
    nlohmann::json userInfo = nlohmann::json::object();
    std::optional<std::string> failMessage;
};

}  // namespace qvmonitor
