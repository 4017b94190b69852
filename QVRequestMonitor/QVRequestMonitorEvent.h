#pragma once

// One monitor event: a captured (or caller-reported) request's attribute map with the network type,
// and the identity it was recorded under.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qvmonitor {

struct QVRequestMonitorEvent {
    std::string eventId;     // a new UUID, lower-case
    nlohmann::json content;  // the attribute map plus "network"
    std::string mid;
    std::string keyfrom;
    std::string model;

    // An event from an attribute map, with the identity configured now; none unless the map has
    // "api", "responseTime", "startTime" and "result".
    static std::optional<QVRequestMonitorEvent> eventWithAttributes(const nlohmann::json& attributes);

    // A random (version 4) UUID in lower-case text form.
    static std::string makeEventId();

    bool operator==(const QVRequestMonitorEvent&) const = default;
};

}  // namespace qvmonitor
