/*
 * Builds one catalogue tag from JSON. The id and name become "" when absent or not text, and the
 * tag's templates come from the dictionaries of "imgModels" in their order.
 */
#include "Pictavo/Class/Design/Model/LXTagModel.h"

#include "Pictavo/Class/Design/Model/LXModelReading.h"

namespace pictavo {

LXTagModel LXTagModel::fromJson(const nlohmann::json& object) {
    LXTagModel tag;
    tag.tagID = optionalText(object, "tagId").value_or("");
    tag.tagName = optionalText(object, "tagName").value_or("");
    // optionalText already copes with non-objects, so the names are read first; this check guards
    // the find below.
    if (!object.is_object()) {
        return tag;
    }
    // Elements that are not dictionaries are dropped rather than read as empty templates, so
    // positions in imgModels can differ from the server's array.
    if (const auto it = object.find("imgModels"); it != object.end() && it->is_array()) {
        for (const auto& element : *it) {
            if (element.is_object()) {
                tag.imgModels.push_back(LXSubModel::fromJson(element));
            }
        }
    }
    return tag;
}

}  // namespace pictavo
