#pragma once

// The one entry point for usage events: adds the common parameters and hands the event to the
// attribution service, the outside analytics service and the application's analytics library.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

class LXLogEventManager {
public:
    // `parameters` is a flat object of strings, integers and doubles; null means none.
    static void logEventWithLogName(const std::string& name, const nlohmann::json& parameters = nullptr);

    // The common parameters, in the order they are written.
    static nlohmann::json commonParameters();

    // The analytics library's sink. Until its shared instance exists, events skip it.
    using StatsSink = std::function<void(const std::string& name, const nlohmann::json& attributes)>;
    static void setStatsSink(StatsSink sink);
};

}  // namespace pictavo
