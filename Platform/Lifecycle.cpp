/*
 * Turns a state change into the ordered lifecycle notification names by stepping between ranks one
 * at a time.
 */
#include "Platform/Lifecycle.h"

#include "Platform/NotificationCenter.h"

namespace platform {

std::vector<const char*> lifecycleNotifications(ApplicationState from, ApplicationState to) {
    using S = ApplicationState;
    std::vector<const char*> posted;
    // Walk the chain active <-> inactive <-> background one step at a time.
    auto rank = [](S state) { return state == S::active ? 0 : state == S::inactive ? 1 : 2; };
    for (int at = rank(from); at != rank(to);) {
        if (at < rank(to)) {
            posted.push_back(at == 0 ? notifications::kWillResignActive : notifications::kDidEnterBackground);
            ++at;
        } else {
            posted.push_back(at == 2 ? notifications::kWillEnterForeground : notifications::kDidBecomeActive);
            --at;
        }
    }
    return posted;
}

}  // namespace platform
