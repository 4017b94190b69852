#pragma once

// Lenient readers for the catalogue's dictionaries: a key of the wrong type reads as absent.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

inline std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace pictavo
