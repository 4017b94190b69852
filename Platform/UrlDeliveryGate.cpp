/*
 * Guards one load's client behind a mutex-protected state that only moves from open toward closed.
 * client() lends the client while open; finish(), or the beginCancel()/finishCancelled() pair,
 * hands it out once for the single finish; close() drops it from any state.
 */
#include "Platform/UrlDeliveryGate.h"

namespace platform {

UrlDeliveryGate::UrlDeliveryGate(std::shared_ptr<UrlLoadingClient> client) : client_(std::move(client)) {}

std::shared_ptr<UrlLoadingClient> UrlDeliveryGate::client() const {
    std::lock_guard lock(mutex_);
    return state_ == State::open ? client_ : nullptr;
}

std::shared_ptr<UrlLoadingClient> UrlDeliveryGate::finish() {
    return closeIf(State::open);
}

bool UrlDeliveryGate::beginCancel() {
    std::lock_guard lock(mutex_);
    if (state_ != State::open) {
        return false;
    }
    state_ = State::cancelling;
    return true;
}

std::shared_ptr<UrlLoadingClient> UrlDeliveryGate::finishCancelled() {
    return closeIf(State::cancelling);
}

void UrlDeliveryGate::close() {
    std::shared_ptr<UrlLoadingClient> released;
    std::lock_guard lock(mutex_);
    state_ = State::closed;
    released = std::move(client_);
    // `released` is destroyed after the lock: a client's destructor may drop task handles.
}

std::shared_ptr<UrlLoadingClient> UrlDeliveryGate::closeIf(State expected) {
    std::lock_guard lock(mutex_);
    if (state_ != expected) {
        return nullptr;
    }
    state_ = State::closed;
    // Moving out leaves client_ empty, so the client is handed out at most once and is released by
    // the caller.
    return std::move(client_);
}

}  // namespace platform
