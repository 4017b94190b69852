/*
 * Registers handlers under increasing ids and removes each one when its observation dies. Posting
 * matches names, then calls the handlers outside the lock.
 */
#include "Platform/NotificationCenter.h"

#include <vector>

namespace platform {

NotificationCenter::Observation::~Observation() {
    // A center that is already destroyed leaves nothing to remove.
    if (auto center = center_.lock()) {
        center->remove(id_);
    }
}

std::unique_ptr<NotificationCenter::Observation> NotificationCenter::addObserver(const std::string& name,
                                                                                 Handler handler) {
    std::lock_guard lock(mutex_);
    const auto id = nextId_++;
    observers_[id] = Entry{name, std::make_shared<Handler>(std::move(handler))};
    return std::make_unique<Observation>(weak_from_this(), id);
}

void NotificationCenter::post(const std::string& name, nlohmann::json userInfo) {
    // Handlers are copied under the lock and run after it is released, so a handler may post, add
    // or drop observers; a dropped handler stays alive until its call ends.
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : observers_) {
            if (entry.name == name) {
                handlers.push_back(entry.handler);
            }
        }
    }
    const Notification note{name, std::move(userInfo)};
    for (const auto& h : handlers) {
        (*h)(note);
    }
}

void NotificationCenter::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

}  // namespace platform
