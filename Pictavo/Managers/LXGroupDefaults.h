#pragma once

// The app-group defaults suite shared with the maker's other applications. When the suite cannot
// be opened, reads give nothing and writes do nothing.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

// Stores `value` (or removes the key when the value is null), then writes the suite to disk.
void setGroupDefault(const nlohmann::json& value, const std::string& key);
std::optional<nlohmann::json> groupObjectForKey(const std::string& key);
nlohmann::json groupObjectForKey(const std::string& key, const nlohmann::json& defaultValue);

}  // namespace pictavo
