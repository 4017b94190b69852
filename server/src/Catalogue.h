#pragma once

// The home catalogue: carousel banners and tags of templates, read from an operator-editable seed file
// and kept in the database. Cover pictures written as "generated:<seed>" are drawn by the image pipeline
// once and served as stored files.

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Clock.h"
#include "FileStore.h"
#include "Kinds.h"
#include "Store.h"

namespace refserver {

struct TemplateInfo {
    std::string modelId;
    std::string tagId;
    std::string title;
    std::string coverFile;  // stored file of the template's generated cover; empty when it has none
};

// The languages an HTTP request asks for, most wanted first: the `lang` query value when given, else the
// Accept-Language header's language ranges by their weights (q=0 and "*" left out; at most 8).
std::vector<std::string> requestedLanguages(const std::string& langParameter,
                                            const std::string& acceptLanguage);

class Catalogue {
  public:
    Catalogue(Store& store, FileStore& files, const ImagePipeline& pipeline, const Clock& clock);

    // What the server checks in a catalogue document; an error message when it is not usable. Fields the
    // server does not read pass through unchecked, so an operator can serve odd data to a client on purpose.
    static std::optional<std::string> validate(const nlohmann::json& document);

    // Uses the stored catalogue, or reads the seed file when nothing is stored or `forceSeed` is set.
    std::optional<std::string> load(const std::string& seedPath, bool forceSeed);
    // Validates, draws the missing covers, stores and then serves the document.
    std::optional<std::string> replace(const nlohmann::json& document);

    // The "data" of the home answer: covers as absolute addresses, at most `length` templates per tag.
    // With `languages` (most wanted first), each banner's, tag's and template's texts come from its
    // "translations" entry for the first of them it has (an exact tag such as "zh-CN", else its primary
    // language, "fr" for "fr-CA"), else stay as written; the "translations" themselves are left out.
    // Without, the document's translations are kept as they are (what the operator stored).
    nlohmann::json answer(const std::string& baseUrl, int length,
                          const std::optional<std::vector<std::string>>& languages = std::nullopt) const;
    // The template a task of this kind was made from: the one named `modelId` when it has this kind,
    // otherwise the first template of the kind, otherwise a title of the kind alone.
    TemplateInfo templateFor(GenerationKind kind, const std::string& modelId) const;

  private:
    std::optional<std::string> drawCovers(const nlohmann::json& document);
    std::optional<std::string> drawMissingCovers(const nlohmann::json& document);
    std::optional<std::string> coverOf(const nlohmann::json& value, int width, int height) const;
    nlohmann::json resolve(const nlohmann::json& value, const std::string& baseUrl, int width,
                           int height) const;

    Store& store_;
    FileStore& files_;
    const ImagePipeline& pipeline_;
    const Clock& clock_;
    mutable std::mutex mutex_;
    nlohmann::json document_;
};

}  // namespace refserver
