/*
 * Converts one catalogue template between its JSON dictionary and LXSubModel. fromJson reads
 * leniently through optionalText, so a wrong type falls back to the member's default. toJson
 * always writes "modelId" and "category" and adds each optional key only when its member is set.
 */
#include "Pictavo/Class/Design/Model/LXSubModel.h"

#include "Pictavo/Class/Design/Model/LXModelReading.h"

namespace pictavo {

LXSubModel LXSubModel::fromJson(const nlohmann::json& object) {
    LXSubModel model;
    if (!object.is_object()) {
        return model;
    }
    // "params" is kept only when it is a dictionary; an array or a string leaves it unset.
    if (const auto it = object.find("params"); it != object.end() && it->is_object()) {
        model.params = *it;
    }
    model.modelID = optionalText(object, "modelId").value_or("");
    model.category = LXServerTemplateActionTypeFromName(optionalText(object, "category").value_or(""));
    model.modelName = optionalText(object, "modelName");
    // Only integer numbers count as a rank: 3.5 or "3" leaves modelRank empty.
    if (const auto it = object.find("modelRank"); it != object.end() && it->is_number_integer()) {
        model.modelRank = it->get<long long>();
    }
    model.modelAvatar = optionalText(object, "modelAvatar");
    // The member ends in "HD" but the key is "modelAvatarHd"; toJson writes it back under the same
    // key.
    model.modelAvatarHD = optionalText(object, "modelAvatarHd");
    model.description = optionalText(object, "description");
    return model;
}

nlohmann::json LXSubModel::toJson() const {
    nlohmann::json object = {{"modelId", modelID}, {"category", LXServerTemplateActionTypeName(category)}};
    if (params) {
        object["params"] = *params;
    }
    if (modelName) {
        object["modelName"] = *modelName;
    }
    if (modelRank) {
        object["modelRank"] = *modelRank;
    }
    if (modelAvatar) {
        object["modelAvatar"] = *modelAvatar;
    }
    if (modelAvatarHD) {
        object["modelAvatarHd"] = *modelAvatarHD;
    }
    if (description) {
        object["description"] = *description;
    }
    return object;
}

}  // namespace pictavo
