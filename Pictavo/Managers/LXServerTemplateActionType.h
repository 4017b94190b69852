#pragma once

// The generation kind of a template or task. Its wire name is the case name; an unknown text reads
// as UN_KNOWN.

#include <array>
#include <string>
#include <string_view>

namespace pictavo {

enum class LXServerTemplateActionType : int {
    AI_STICKER = 0,
    AI_BABY = 1,
    AI_BABY_BATCH = 2,
    AI_HUG = 3,
    UN_KNOWN = 4,
};

inline constexpr std::array<std::string_view, 5> kLXServerTemplateActionTypeNames{
    "AI_STICKER", "AI_BABY", "AI_BABY_BATCH", "AI_HUG", "UN_KNOWN"};

inline std::string LXServerTemplateActionTypeName(LXServerTemplateActionType type) {
    const auto index = static_cast<std::size_t>(type);
    return std::string(index < kLXServerTemplateActionTypeNames.size()
                           ? kLXServerTemplateActionTypeNames[index]
                           : kLXServerTemplateActionTypeNames[4]);
}

inline LXServerTemplateActionType LXServerTemplateActionTypeFromName(std::string_view name) {
    for (std::size_t i = 0; i < kLXServerTemplateActionTypeNames.size(); ++i) {
        if (kLXServerTemplateActionTypeNames[i] == name) {
            return static_cast<LXServerTemplateActionType>(i);
        }
    }
    return LXServerTemplateActionType::UN_KNOWN;
}

}  // namespace pictavo
