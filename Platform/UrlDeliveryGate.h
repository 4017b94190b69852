#pragma once

// The gate between one load and its requester. Deliveries reach the client only through it, so a
// dropped handle or a cancellation silences everything still queued, and the client hears exactly
// one finish. The client is released once the load has finished or been dropped, which also breaks
// the cycle of a client that keeps its own task handle. Used by the protocol registration point and
// by the transports.

#include <memory>
#include <mutex>

#include "Platform/UrlLoading.h"

namespace platform {

class UrlDeliveryGate {
  public:
    explicit UrlDeliveryGate(std::shared_ptr<UrlLoadingClient> client);

    // The client while the load is open; null once it finished, was cancelled or was dropped.
    std::shared_ptr<UrlLoadingClient> client() const;

    // Closes an open load and hands out its client for the one finish.
    std::shared_ptr<UrlLoadingClient> finish();

    // Silences an open load; the finish with kCancelled follows through finishCancelled().
    bool beginCancel();
    std::shared_ptr<UrlLoadingClient> finishCancelled();

    // Nothing more is delivered.
    void close();

  private:
    enum class State { open, cancelling, closed };

    std::shared_ptr<UrlLoadingClient> closeIf(State expected);

    mutable std::mutex mutex_;
    State state_ = State::open;
    std::shared_ptr<UrlLoadingClient> client_;
};

}  // namespace platform
