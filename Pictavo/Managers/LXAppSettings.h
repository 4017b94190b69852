#pragma once

// Settings shipped with the application ("AppSettings.json" in the bundle): service identifiers and
// keys that stay out of the code. Read once per process.

#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

class LXAppSettings {
  public:
    static const LXAppSettings& shared();
    static void resetForTesting();

    std::string keychainService;
    std::string appGroup;
    std::string analyticsAppKey;
    std::string attributionAppStoreId;
    std::string attributionDeveloperKey;
    double attributionWaitForTrackingSeconds = 10;
    std::string monitorProduct;
    // The address support mail goes to.
    std::string supportEmail;

    static LXAppSettings fromJson(const nlohmann::json& settings);
};

// The bundle's short version string, "0.0.0" when missing.
std::string LXAppVersion();

}  // namespace pictavo
