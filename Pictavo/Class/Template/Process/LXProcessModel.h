#pragma once

// The status answer's "data" as the progress screen reads it: only "processStatus".

#include <optional>

#include <nlohmann/json.hpp>

#include "Pictavo/Class/Template/Process/LXGenerationStatus.h"

namespace pictavo {

struct LXProcessModel {
    LXGenerationStatus processStatus = LXGenerationStatus::DEFAULT;

    // nullopt unless `data` is an object whose "processStatus" is one of the nine wire names.
    static std::optional<LXProcessModel> decode(const nlohmann::json& data);
};

}  // namespace pictavo
