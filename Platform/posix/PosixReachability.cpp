/*
 * probe() reads the interface list with getifaddrs and sorts each up, running, non-loopback
 * interface that has an address by its name prefix. startMonitoring probes once, then again every
 * five seconds on the main queue. refresh stores a changed status and calls the handler.
 */
#include "Platform/posix/PosixReachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <string>

namespace platform::posix {

PosixReachability::PosixReachability(std::shared_ptr<MainQueue> mainQueue)
    : mainQueue_(std::move(mainQueue)) {}

ReachabilityStatus PosixReachability::probe() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return ReachabilityStatus::Unknown;
    }
    bool wifi = false;
    bool cellular = false;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_LOOPBACK) != 0 || (i->ifa_flags & IFF_UP) == 0 ||
            (i->ifa_flags & IFF_RUNNING) == 0) {
            // getifaddrs lists one entry per address, so an interface may appear several times;
            // that only sets the same flag again.
            continue;
        }
        const std::string name = i->ifa_name;
        if (name.rfind("wwan", 0) == 0 || name.rfind("ppp", 0) == 0 || name.rfind("rmnet", 0) == 0) {
            cellular = true;
        } else {
            wifi = true;
        }
    }
    ::freeifaddrs(list);
    // Any non-cellular interface wins, so ethernet plus a modem reports Wi-Fi.
    if (wifi) {
        return ReachabilityStatus::ViaWiFi;
    }
    return cellular ? ReachabilityStatus::ViaWWAN : ReachabilityStatus::NotReachable;
}

std::string PosixReachability::radioTechnology() const {
    return status() == ReachabilityStatus::ViaWWAN ? "CTRadioAccessTechnologyLTE" : "";
}

void PosixReachability::startMonitoring() {
    // A second call keeps the existing timer and does not probe again.
    if (timer_) {
        return;
    }
    refresh();
    timer_ = mainQueue_->scheduleRepeating(std::chrono::seconds(5), std::chrono::seconds(1),
                                           [this] { refresh(); });
}

void PosixReachability::refresh() {
    const auto now = probe();
    if (now != status_.load(std::memory_order_relaxed)) {
        status_.store(now, std::memory_order_release);
        if (onChange_) {
            onChange_(now);
        }
    }
}

}  // namespace platform::posix
