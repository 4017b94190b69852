/*
 * The center keeps observers in an id-ordered map of name and shared handler. addObserver returns
 * an Observation that removes its entry when destroyed, reaching the center through a weak
 * pointer. A post runs every handler registered under the name, in registration order, with the
 * name and user info. The center must be owned by a shared_ptr, which create() provides, because
 * observations are tied to it through weak_from_this.
 */
#pragma once

// Named notifications delivered synchronously, on the posting thread, to every observer.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

struct Notification {
    std::string name;
    nlohmann::json userInfo;  // null when the poster gives none
};

// Lifecycle notifications posted by the front end.
namespace notifications {
inline constexpr const char* kDidBecomeActive = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kWillResignActive = "ApplicationWillResignActiveNotification";
inline constexpr const char* kDidEnterBackground = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kWillEnterForeground = "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kDidReceiveMemoryWarning = "ApplicationDidReceiveMemoryWarningNotification";
}  // namespace notifications

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
  public:
    using Handler = std::function<void(const Notification&)>;

    // Removes the observation when destroyed.
    class Observation {
      public:
        Observation(std::weak_ptr<NotificationCenter> center, std::uint64_t id)
            : center_(std::move(center)), id_(id) {}
        ~Observation();
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;

      private:
        std::weak_ptr<NotificationCenter> center_;
        std::uint64_t id_;
    };

    // The private constructor makes this the way in from outside, so weak_from_this finds an
    // owner.
    static std::shared_ptr<NotificationCenter> create() {
        return std::shared_ptr<NotificationCenter>(new NotificationCenter());
    }

    [[nodiscard]] std::unique_ptr<Observation> addObserver(const std::string& name, Handler handler);
    void post(const std::string& name, nlohmann::json userInfo = nullptr);

  private:
    NotificationCenter() = default;
    void remove(std::uint64_t id);

    struct Entry {
        std::string name;
        // Shared so that post can hold a handler past the erasure of its entry.
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    // Ids only grow, so iterating the map follows registration order.
    std::map<std::uint64_t, Entry> observers_;
    friend class Observation;
};

}  // namespace platform
