/*
 * Maps the generation kinds to and from their wire names, and the worker outcomes to and from
 * their text names. Each pair round-trips for every enumerator: kindFromWire(wireName(k)) gives k
 * back, and outcomeFromName(outcomeName(o)) gives o back.
 */
#pragma once

// Wire names of the generation kinds and statuses.

#include <optional>
#include <string_view>

#include "pipeline/ImagePipeline.h"

namespace refserver {

inline std::string_view wireName(GenerationKind kind) {
    switch (kind) {
        case GenerationKind::Sticker:
            return "AI_STICKER";
        case GenerationKind::Baby:
            return "AI_BABY";
        case GenerationKind::BabyBatch:
            return "AI_BABY_BATCH";
        case GenerationKind::Hug:
            return "AI_HUG";
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer.
    return "UN_KNOWN";
}

// Matching is exact and case-sensitive; any other text, including the fallback "UN_KNOWN", gives
// nothing.
inline std::optional<GenerationKind> kindFromWire(std::string_view text) {
    if (text == "AI_STICKER") {
        return GenerationKind::Sticker;
    }
    if (text == "AI_BABY") {
        return GenerationKind::Baby;
    }
    if (text == "AI_BABY_BATCH") {
        return GenerationKind::BabyBatch;
    }
    if (text == "AI_HUG") {
        return GenerationKind::Hug;
    }
    return std::nullopt;
}

// What the worker made of a task. A task is reported through the timed stages first; see taskStatus.
enum class Outcome { Pending, Succeeded, Failed, TimedOut };

inline std::string_view outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pending:
            return "pending";
        case Outcome::Succeeded:
            return "succeeded";
        case Outcome::Failed:
            return "failed";
        case Outcome::TimedOut:
            return "timedOut";
    }
    return "pending";
}

inline Outcome outcomeFromName(std::string_view text) {
    if (text == "succeeded") {
        return Outcome::Succeeded;
    }
    if (text == "failed") {
        return Outcome::Failed;
    }
    if (text == "timedOut") {
        return Outcome::TimedOut;
    }
    // Unknown or damaged text reads as Pending, the same as "pending" itself.
    return Outcome::Pending;
}

}  // namespace refserver
