#pragma once

// One tag of the home catalogue and the templates shown under it.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Pictavo/Class/Design/Model/LXSubModel.h"

namespace pictavo {

struct LXTagModel {
    std::string tagID;
    std::string tagName;
    std::vector<LXSubModel> imgModels;

    // Lenient: absent or mistyped keys take empty values; elements of "imgModels" that are not
    // dictionaries are skipped.
    static LXTagModel fromJson(const nlohmann::json& object);
};

}  // namespace pictavo
