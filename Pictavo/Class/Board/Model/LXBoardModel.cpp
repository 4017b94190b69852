/*
 * Decodes one Board task from a JSON dictionary and maps its category and status texts to enum
 * values. A missing key, a wrong type or an unknown name makes decode return nullopt.
 */
#include "Pictavo/Class/Board/Model/LXBoardModel.h"

namespace pictavo {

namespace {

// Null when the key is absent or its value is not a string. The pointer points into `object`, so
// it is valid only as long as `object` is.
const std::string* requiredText(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return nullptr;
    }
    return &it->get_ref<const std::string&>();
}

}  // namespace

std::optional<LXServerTemplateActionType> LXServerTemplateActionTypeFromWireName(std::string_view name) {
    // The index of the matching name becomes the enum value, so the name table must follow the
    // enum's declaration order. For example, a match at index 2 gives the third enumerator.
    for (std::size_t i = 0; i < kLXServerTemplateActionTypeNames.size(); ++i) {
        if (kLXServerTemplateActionTypeNames[i] == name) {
            return static_cast<LXServerTemplateActionType>(i);
        }
    }
    return std::nullopt;
}

std::optional<LXBoardModel> LXBoardModel::decode(const nlohmann::json& element) {
    if (!element.is_object()) {
        return std::nullopt;
    }
    const auto* processID = requiredText(element, "processId");
    const auto* tagID = requiredText(element, "tagId");
    const auto* category = requiredText(element, "category");
    const auto* status = requiredText(element, "processStatus");
    const auto* title = requiredText(element, "title");
    if (!processID || !tagID || !category || !status || !title) {
        return std::nullopt;
    }
    const auto kind = LXServerTemplateActionTypeFromWireName(*category);
    const auto processStatus = LXGenerationStatusFromName(*status);
    if (!kind || !processStatus) {
        return std::nullopt;
    }
    LXBoardModel model;
    // An explicit null means no cover, but any other non-string value rejects the whole element.
    if (const auto cover = element.find("defaultCover"); cover != element.end() && !cover->is_null()) {
        if (!cover->is_string()) {
            return std::nullopt;
        }
        model.defaultCover = cover->get<std::string>();
    }
    model.processID = *processID;
    model.tagID = *tagID;
    model.category = *kind;
    model.processStatus = *processStatus;
    model.title = *title;
    return model;
}

}  // namespace pictavo
