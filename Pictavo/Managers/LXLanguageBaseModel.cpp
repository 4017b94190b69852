/*
 * Turns entries of the language table into LXLanguageBaseModel values and supplies the English
 * fallback.
 */
#include "Pictavo/Managers/LXLanguageBaseModel.h"

namespace pictavo {

namespace {
// A key present with a non-string value counts as missing: a numeric "abb" rejects the whole
// entry, while a numeric "orvel" just leaves it unset.
std::optional<std::string> textField(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}
}  // namespace

std::optional<LXLanguageBaseModel> LXLanguageBaseModel::fromJson(const nlohmann::json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    auto eng = textField(entry, "eng");
    auto org = textField(entry, "org");
    auto abb = textField(entry, "abb");
    if (!eng || !org || !abb) {
        return std::nullopt;
    }
    LXLanguageBaseModel model;
    model.eng = std::move(*eng);
    model.org = std::move(*org);
    model.abb = std::move(*abb);
    model.orvel = textField(entry, "orvel");
    // Numbers count as true unless zero: 1 or 0.5 give true and 0 gives false; strings or null
    // keep the default false.
    if (const auto it = entry.find("mlnlSupported"); it != entry.end()) {
        if (it->is_boolean()) {
            model.mlnlSupported = it->get<bool>();
        } else if (it->is_number()) {
            model.mlnlSupported = it->get<double>() != 0;
        }
    }
    return model;
}

LXLanguageBaseModel LXLanguageBaseModel::defaultLanguage() {
    LXLanguageBaseModel model;
    model.eng = "English";
    model.org = "English";
    model.abb = "en";
    return model;
}

}  // namespace pictavo
