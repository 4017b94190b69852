#pragma once

// One task of the Board as the list answer gives it. Decoding is strict: a missing required key, a
// value of the wrong type, or a kind or status text that is not one of the wire names makes the
// whole element undecodable.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Class/Template/Process/LXGenerationStatus.h"
#include "Pictavo/Managers/LXServerTemplateActionType.h"

namespace pictavo {

struct LXBoardModel {
    std::string processID;                    // "processId": paging cursor, deletion, opening
    std::string tagID;                        // "tagId"
    std::optional<std::string> defaultCover;  // "defaultCover" (absent or null: none)
    LXServerTemplateActionType category = LXServerTemplateActionType::UN_KNOWN;  // "category"
    LXGenerationStatus processStatus = LXGenerationStatus::DEFAULT;              // "processStatus"
    std::string title;                                                           // "title"

    static std::optional<LXBoardModel> decode(const nlohmann::json& element);

    bool isSucceeded() const { return processStatus == LXGenerationStatus::SUCCEEDED; }
};

// The kind of a wire name, matched exactly; nullopt for any other text.
std::optional<LXServerTemplateActionType> LXServerTemplateActionTypeFromWireName(std::string_view name);

}  // namespace pictavo
