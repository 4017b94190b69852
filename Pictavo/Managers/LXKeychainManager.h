#pragma once

// The application's keychain store: text items by key under the application's keychain service.

#include <optional>
#include <string>

namespace pictavo {

class LXKeychainManager {
  public:
    static LXKeychainManager& shareInstance();

    std::optional<std::string> stringForKey(const std::string& key) const;
    // False when the item could not be written.
    bool setString(const std::string& value, const std::string& key);
};

}  // namespace pictavo
