#pragma once

// The status of a generation task. Its wire name is the case name, matched exactly (case-sensitive);
// any other text does not decode.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pictavo {

enum class LXGenerationStatus : int {
    DEFAULT = 0,
    IN_QUEUE = 1,
    PROCESSING = 2,
    PACKAGING = 3,
    SUCCEEDED = 4,
    FAILED = 5,
    TIMEOUT = 6,
    CANCEL = 7,
    UNKNOWN = 8,
};

inline constexpr std::array<std::string_view, 9> kLXGenerationStatusNames{
    "DEFAULT", "IN_QUEUE", "PROCESSING", "PACKAGING", "SUCCEEDED", "FAILED", "TIMEOUT", "CANCEL", "UNKNOWN"};

inline std::optional<LXGenerationStatus> LXGenerationStatusFromName(std::string_view name) {
    for (std::size_t i = 0; i < kLXGenerationStatusNames.size(); ++i) {
        if (kLXGenerationStatusNames[i] == name) {
            return static_cast<LXGenerationStatus>(i);
        }
    }
    return std::nullopt;
}

inline std::string LXGenerationStatusName(LXGenerationStatus status) {
    return std::string(kLXGenerationStatusNames[static_cast<std::size_t>(status)]);
}

// The task is still running: queued, processing or packaging.
inline bool isInProgress(LXGenerationStatus status) {
    return status == LXGenerationStatus::IN_QUEUE || status == LXGenerationStatus::PROCESSING ||
           status == LXGenerationStatus::PACKAGING;
}

}  // namespace pictavo
