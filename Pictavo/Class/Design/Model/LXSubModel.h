#pragma once

// One template of the home catalogue: a creation preset the user starts from.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Managers/LXServerTemplateActionType.h"

namespace pictavo {

struct LXSubModel {
    std::optional<nlohmann::json> params;  // a JSON object when present
    std::string modelID;
    LXServerTemplateActionType category = LXServerTemplateActionType::UN_KNOWN;
    std::optional<std::string> modelName;
    std::optional<long long> modelRank;
    std::optional<std::string> modelAvatar;
    std::optional<std::string> modelAvatarHD;
    std::optional<std::string> description;

    // Reads one dictionary of a tag's "imgModels"; a key that is absent or of another type takes
    // its default. Anything that is not an object gives an empty template.
    static LXSubModel fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;
};

}  // namespace pictavo
