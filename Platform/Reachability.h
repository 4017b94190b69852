#pragma once

// Network reachability and the cellular radio technology.

#include <functional>
#include <string>

namespace platform {

enum class ReachabilityStatus { Unknown = -1, NotReachable = 0, ViaWWAN = 1, ViaWiFi = 2 };

class Reachability {
  public:
    virtual ~Reachability() = default;
    // Starts monitoring; the status is Unknown until the first determination. Main queue.
    virtual void startMonitoring() = 0;
    // The latest status; may be read on any queue.
    virtual ReachabilityStatus status() const = 0;
    // The radio access technology of the cellular connection ("CTRadioAccessTechnologyLTE"); "" without one.
    virtual std::string radioTechnology() const = 0;
    virtual std::string carrierName() const = 0;
    // Called on the main queue whenever the status changes.
    virtual void setStatusChangeHandler(std::function<void(ReachabilityStatus)> handler) = 0;
};

}  // namespace platform
