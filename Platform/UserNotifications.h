#pragma once

// Notifications the desktop shows outside the application's window (on a phone, local
// notifications): a title, a text, and a click that brings the application back.

#include <functional>
#include <string>

namespace platform {

struct UserNotification {
    std::string title;
    std::string body;
};

class UserNotifications {
  public:
    virtual ~UserNotifications() = default;
    // Shows `notification`. When the user clicks it, the application's window comes to the front
    // and then `onClick` runs on the main queue, at most once. Where no notification service
    // answers, nothing is shown and `onClick` never runs; the caller is not told. Main queue only.
    virtual void post(const UserNotification& notification, std::function<void()> onClick) = 0;
};

}  // namespace platform
