#pragma once

// Reachability from the machine's network interfaces: a running non-loopback interface means
// reachable; wireless and ethernet count as Wi-Fi, mobile-broadband interfaces as the cellular
// network. Re-checked every few seconds on the main queue once monitoring starts; the status is
// written there only and read from any queue.

#include <atomic>
#include <memory>

#include "Platform/Reachability.h"
#include "Platform/RunTime.h"

namespace platform::posix {

class PosixReachability final : public Reachability {
  public:
    explicit PosixReachability(std::shared_ptr<MainQueue> mainQueue);

    void startMonitoring() override;
    ReachabilityStatus status() const override { return status_.load(std::memory_order_acquire); }
    std::string radioTechnology() const override;
    std::string carrierName() const override { return {}; }
    void setStatusChangeHandler(std::function<void(ReachabilityStatus)> handler) override {
        onChange_ = std::move(handler);
    }

    // Reads the interfaces now.
    static ReachabilityStatus probe();

  private:
    void refresh();

    std::shared_ptr<MainQueue> mainQueue_;
    std::atomic<ReachabilityStatus> status_{ReachabilityStatus::Unknown};
    std::function<void(ReachabilityStatus)> onChange_;
    std::unique_ptr<Timer> timer_;
};

}  // namespace platform::posix
