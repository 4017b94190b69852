#pragma once

// The facts about the device and application that every upload carries ("sdk"), collected once,
// and the device identifier kept in the keychain.

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Services.h"

namespace brindlestat {

class QVStatsDeviceProperties {
  public:
    static constexpr const char* kDeviceIdKeychainItem = "brindlestat_device_id";
    static constexpr const char* kKeychainGroupSuffix = "com.brindle.brindlestat";

    explicit QVStatsDeviceProperties(platform::Services services);

    // The keychain device identifier: the stored one, else the vendor identifier (or a new UUID),
    // stored for the next time.
    std::string deviceIdentifier() const;

    // The property map, collected on the first call with the given application key and system version
    // and kept for the life of the process.
    nlohmann::json collected(const std::optional<std::string>& appKey, const std::string& sysVersion);

  private:
    const platform::Services services_;
    std::mutex mutex_;
    std::optional<nlohmann::json> collected_;
};

}  // namespace brindlestat
