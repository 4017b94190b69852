#pragma once

// One banner of the home carousel. Decoded strictly: a banner without a text "tagId" and "cover"
// does not decode.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

struct LXBannarModel {
    std::string tagID;
    std::string cover;
    std::optional<std::string> description;
    std::optional<std::string> title;

    static std::optional<LXBannarModel> fromJson(const nlohmann::json& object);
};

}  // namespace pictavo
