#pragma once

// The identity every upload carries and the rules that turn events into upload parameters.
// Process-wide; set through the QVRequestMonitor facade, read from any thread.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QVRequestMonitor/QVRequestMonitorEvent.h"

namespace qvmonitor {

// Upload parameters in the order they go into the body.
using UploadParameters = std::vector<std::pair<std::string, std::string>>;

// Returns the network type name, or none.
using NetworkTypeProvider = std::function<std::optional<std::string>()>;

class QVRequestMonitorSerialization {
  public:
    static QVRequestMonitorSerialization& shared();

    void setDeviceid(std::string value);
    void setIdfa(std::string value);
    void setMid(std::string value);
    void setKeyfrom(std::string value);
    void setProduct(std::string value);
    void setModel(std::string value);
    void setUserid(std::string value);
    void setNetworkType(NetworkTypeProvider provider);
    // Ignored for an empty key; an empty value removes the key.
    void setAdditionalParam(const std::string& value, const std::string& key);

    std::optional<std::string> deviceid() const;
    std::optional<std::string> idfa() const;
    std::optional<std::string> mid() const;
    std::optional<std::string> keyfrom() const;
    std::optional<std::string> product() const;
    std::optional<std::string> model() const;
    std::optional<std::string> userid() const;
    std::map<std::string, std::string> addtionalParams() const;
    // Asks the provider once; "" when there is none or it returns none.
    std::string networkTypeText() const;

    // True when the map has "api", "responseTime", "startTime" and "result".
    static bool verifyAttributes(const nlohmann::json& attributes);
    // Why the monitoring service would refuse an event with this content ("api" empty, a time that
    // is not an unsigned integer, ...); nothing when it would take it.
    static std::optional<std::string> rejectionReason(const nlohmann::json& content);
    // Consecutive groups of three, the last one shorter.
    static std::vector<std::vector<QVRequestMonitorEvent>> groupedEvents(
        const std::vector<QVRequestMonitorEvent>& events);
    // The compact JSON text of the events' content maps, in order; none for no events.
    static std::optional<std::string> serializedContentFromEvents(
        const std::vector<QVRequestMonitorEvent>& events);
    // The upload parameters of one group; none for an empty group.
    UploadParameters parameterDicFromEvents(const std::vector<QVRequestMonitorEvent>& events) const;

    // Forgets everything that was set, as a new process would.
    void reset();

  private:
    QVRequestMonitorSerialization() = default;

    mutable std::mutex mutex_;
    std::optional<std::string> deviceid_;
    std::optional<std::string> idfa_;
    std::optional<std::string> mid_;
    std::optional<std::string> keyfrom_;
    std::optional<std::string> product_;
    std::optional<std::string> model_;
    std::optional<std::string> userid_;
    NetworkTypeProvider networkType_;
    std::map<std::string, std::string> addtionalParams_;
};

// Compact JSON text that never fails: bytes that are not UTF-8 are written as U+FFFD.
std::string compactJson(const nlohmann::json& value);

}  // namespace qvmonitor
