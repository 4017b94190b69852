#pragma once

// The one rule for reading a gesture's arguments. Views send JavaScript numbers, which arrive as
// whole or floating JSON numbers; an index is taken only when it is a finite, whole, non-negative
// number a row count could reach, so a hostile or broken view cannot make the screen cast 1e300 or
// NaN to an integer.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::ui {

// The largest index a gesture may carry (2^31 - 1): far beyond any list a screen shows, and exact as
// a double.
inline constexpr std::size_t kMaxGestureIndex = 2147483647;

// `value` as an index: a whole number in [0, kMaxGestureIndex]; a float must be finite and whole
// (3.0 is 3). Booleans, texts and everything else are not indices.
std::optional<std::size_t> gestureIndex(const nlohmann::json& value);
// The index `args[name]`, when `args` is an object holding one.
std::optional<std::size_t> gestureIndex(const nlohmann::json& args, std::string_view name);
// The finite number `args[name]`.
std::optional<double> gestureNumber(const nlohmann::json& args, std::string_view name);

}  // namespace platform::ui
