/*
 * Decodes one carousel banner from a JSON dictionary: "tagId" and "cover" must be text, while
 * "description" and "title" may be absent or null but must be text otherwise. Any breach gives no
 * banner at all.
 */
#include "Pictavo/Class/Design/Model/LXBannarModel.h"

namespace pictavo {

std::optional<LXBannarModel> LXBannarModel::fromJson(const nlohmann::json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto tagID = object.find("tagId");
    const auto cover = object.find("cover");
    // A missing key and a key of another type both fail. For example, a numeric "tagId" of 7 gives
    // nullopt.
    if (tagID == object.end() || !tagID->is_string() || cover == object.end() || !cover->is_string()) {
        return std::nullopt;
    }
    LXBannarModel banner{tagID->get<std::string>(), cover->get<std::string>(), std::nullopt, std::nullopt};
    // Optional keys: absent is fine, a value of another type fails the whole banner.
    for (const auto& [key, field] :
         {std::pair{"description", &banner.description}, std::pair{"title", &banner.title}}) {
        const auto it = object.find(key);
        // A null value counts as absent, so the member stays nullopt instead of failing the
        // banner.
        if (it == object.end() || it->is_null()) {
            continue;
        }
        if (!it->is_string()) {
            return std::nullopt;
        }
        *field = it->get<std::string>();
    }
    return banner;
}

}  // namespace pictavo
