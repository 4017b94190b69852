#pragma once

// JSON reading and writing that never throws.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace refserver {

inline constexpr std::size_t kMaxJsonDepth = 64;

// Parses JSON sent by a client: nothing when it is not JSON or nests deeper than `maxDepth`.
std::optional<nlohmann::json> parseJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// Parses JSON text kept in the database; a damaged value reads as null.
nlohmann::json parseStored(const std::string& text);

// Serialises; invalid UTF-8 is replaced.
std::string dumpJson(const nlohmann::json& value);

}  // namespace refserver
