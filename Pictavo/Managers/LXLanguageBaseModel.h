#pragma once

// One display language: an entry of the shipped "DisplayLanguage" table.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

struct LXLanguageBaseModel {
    std::string eng;                   // the language's English name
    std::string org;                   // the language's name in itself
    std::string abb;                   // the code the application uses ("en", "zh-CN", "ar", ...)
    std::optional<std::string> orvel;  // the code in the translation service; carried, unused here
    bool mlnlSupported = false;        // capability flag carried with the entry

    // Builds a language from one table entry. "eng", "org" and "abb" must be texts; without any of
    // them the entry is not a language and nullopt is returned. "orvel" is kept when it is a text,
    // "mlnlSupported" is read from a boolean or a number and is false otherwise.
    static std::optional<LXLanguageBaseModel> fromJson(const nlohmann::json& entry);

    // The language used whenever nothing matches: "en", named "English".
    static LXLanguageBaseModel defaultLanguage();

    bool operator==(const LXLanguageBaseModel&) const = default;
};

}  // namespace pictavo
