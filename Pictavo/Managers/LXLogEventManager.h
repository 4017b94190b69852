#pragma once

// The one entry point for usage events: adds the common parameters and hands the event to every
// registered sink (at launch: the attribution service, the outside analytics service and the
// application's analytics library), in the order they were first registered.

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

    // A receiver of usage events. Setting a name again replaces that sink in its place; an empty
    // sink removes it.
    using Sink = std::function<void(const std::string& name, const nlohmann::json& parameters)>;
    static void setSink(const std::string& name, Sink sink);

    // The attribution service's identifier of this device, for the common parameters ("" until set).
    static void setAttributionIdentifier(std::function<std::string()> identifier);
};

}  // namespace pictavo
