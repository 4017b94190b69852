#pragma once

// Small value conversions the client's parts share.

#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace brindlestat {

// The integer part of `value`, clamped to the 64-bit range (0 for NaN).
inline std::int64_t truncated(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9.2e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -9.2e18) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// `attributes` when it is a map, otherwise an empty map.
inline nlohmann::json mapOrEmpty(const nlohmann::json& attributes) {
    return attributes.is_object() ? attributes : nlohmann::json::object();
}

}  // namespace brindlestat
