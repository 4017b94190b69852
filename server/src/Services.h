#pragma once

// Store look-up, remote configuration, attribution answers and web pages.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace refserver {

// The shapes the operator may set; an error message when the value does not fit.
std::optional<std::string> validateLookupAnswer(const nlohmann::json& answer);
std::optional<std::string> validateRemoteConfig(const nlohmann::json& values);
std::optional<std::string> validateConversion(const nlohmann::json& conversion);
std::optional<std::string> validateDeeplink(const nlohmann::json& deeplink);

nlohmann::json defaultRemoteConfig();
// "yyyy-MM-dd HH:mm:ss.SSS" in UTC.
std::string formatInstallTime(std::int64_t ms);

inline constexpr const char* kLookupSetting = "lookup";
inline constexpr const char* kRemoteConfigSetting = "remoteConfig";

}  // namespace refserver
