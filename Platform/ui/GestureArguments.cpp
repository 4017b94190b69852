/*
 * Reads gesture arguments out of JSON. The JSON type is checked first, then unsigned, signed and
 * floating values each get a range check in their own type before any conversion. The keyed
 * overloads look up `name` only when the arguments are an object.
 */
#include "Platform/ui/GestureArguments.h"

#include <cmath>

namespace platform::ui {

std::optional<std::size_t> gestureIndex(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // Example: 4294967296 exceeds the limit and yields nothing.
        return n <= kMaxGestureIndex ? std::optional<std::size_t>(static_cast<std::size_t>(n)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        // -1 fails the sign test before the cast to unsigned.
        return n >= 0 && static_cast<std::uint64_t>(n) <= kMaxGestureIndex
                   ? std::optional<std::size_t>(static_cast<std::size_t>(n))
                   : std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The comparisons are false for NaN; the range check comes before any cast.
        if (!(d >= 0 && d <= static_cast<double>(kMaxGestureIndex)) || std::trunc(d) != d) {
            return std::nullopt;
        }
        // Example: 3.0 gives 3, while 2.5 is rejected by the `trunc` test.
        return static_cast<std::size_t>(d);
    }
    return std::nullopt;
}

std::optional<std::size_t> gestureIndex(const nlohmann::json& args, std::string_view name) {
    if (!args.is_object()) {
        return std::nullopt;
    }
    const auto it = args.find(name);
    return it == args.end() ? std::nullopt : gestureIndex(*it);
}

std::optional<double> gestureNumber(const nlohmann::json& args, std::string_view name) {
    if (!args.is_object()) {
        return std::nullopt;
    }
    const auto it = args.find(name);
    // `is_number` accepts integer and floating values; booleans are not numbers here.
    if (it == args.end() || !it->is_number()) {
        return std::nullopt;
    }
    const double d = it->get<double>();
    // Infinities and NaN are rejected.
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

}  // namespace platform::ui
