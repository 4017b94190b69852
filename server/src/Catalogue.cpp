/*
 * Keeps the home catalogue as one JSON document in memory behind `mutex_`, and publishes a new one
 * only after it has been validated and its generated covers have been drawn. `load` prefers the
 * stored setting and otherwise reads the seed file through `replace`. `replace` validates, draws
 * covers, writes the setting and only then swaps the document in. Readers (`answer`,
 * `templateFor`) copy the document under the lock and work on the copy, turning "generated:"
 * references into stored files and applying translations chosen by `requestedLanguages`.
 */
#include "Catalogue.h"

#include <algorithm>
#include <fstream>

#include "Ids.h"

namespace refserver {

using nlohmann::json;

namespace {

// Prefix of a cover reference drawn by the image pipeline; what follows it is the seed.
constexpr std::string_view kGenerated = "generated:";
// Store setting under which the serialized catalogue is kept.
constexpr const char* kSettingKey = "catalogue";

struct CoverSize {
    int width;
    int height;
};
// Each size is used both to draw a cover and to look it up again in `answer` and `templateFor`, so
// the two sides find the same stored file only while they share these constants.
constexpr CoverSize kAvatar{600, 800};
constexpr CoverSize kAvatarHd{1080, 1440};
constexpr CoverSize kBanner{1080, 1080};

// The seed of a "generated:<seed>" reference; nothing for any other value.
std::optional<std::string> generatedSeed(const json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    // A text shorter than the prefix compares unequal here, so it counts as no reference.
    if (text.compare(0, kGenerated.size(), kGenerated) != 0) {
        return std::nullopt;
    }
    return text.substr(kGenerated.size());
}

// Absent keys pass. Non-generated texts pass unchecked, so plain addresses are served as written.
// Errors carry the path, such as "tags[2].imgModels[0].modelAvatar must be a text".
std::optional<std::string> checkCover(const json& object, const char* key, const std::string& where) {
    if (!object.contains(key)) {
        return std::nullopt;
    }
    const json& value = object[key];
    if (!value.is_string()) {
        return where + "." + key + " must be a text";
    }
    if (const auto seed = generatedSeed(value); seed && !isSafeToken(*seed)) {
        return where + "." + key + " has an unusable seed (letters, digits and -_.: only)";
    }
    return std::nullopt;
}

std::string textOr(const json& object, const char* key, const std::string& fallback) {
    const auto found = object.find(key);
    // Falls back when the key is absent or holds anything but a string.
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

std::string defaultTitle(GenerationKind kind) {
    switch (kind) {
        case GenerationKind::Sticker:
            return "AI Stickers";
        case GenerationKind::Baby:
            return "AI Baby";
        case GenerationKind::BabyBatch:
            return "Baby Through the Ages";
        case GenerationKind::Hug:
            return "AI Hug";
    }
    // Reached for any kind the switch does not list.
    return "AI Picture";
}

// The texts of an entry that its translations may replace.
constexpr const char* kTranslatedFields[] = {"title", "description", "tagName", "modelName"};

// Puts the entry's translation for the first of `languages` it has over its texts and drops its
// "translations".
void localise(json& entry, const std::vector<std::string>& languages) {
    if (!entry.is_object() || !entry.contains("translations")) {
        return;
    }
    // The translations are taken out before any check, so the entry never keeps "translations",
    // even when they are not an object or no language matches.
    const json translations = std::move(entry["translations"]);
    entry.erase("translations");
    if (!translations.is_object()) {
        return;
    }
    for (const auto& language : languages) {
        auto found = translations.find(language);
        if (found == translations.end()) {
            // Tries the primary subtag: "fr-CA" becomes "fr". A tag without '-' gives npos, so
            // substr keeps the whole tag and the same lookup simply repeats.
            found = translations.find(language.substr(0, language.find('-')));
        }
        if (found == translations.end() || !found->is_object()) {
            continue;
        }
        for (const char* field : kTranslatedFields) {
            const auto text = found->find(field);
            // Only fields the entry already has as strings are replaced, so a translation can
            // neither add a field nor overwrite a non-text value.
            if (text != found->end() && text->is_string() && entry.contains(field) &&
                entry[field].is_string()) {
                entry[field] = *text;
            }
        }
        // Stops at the first language with an object entry, even if that entry changed nothing.
        return;
    }
}

std::string trimmed(const std::string& text) {
    // Trims spaces and tabs only; an all-blank text becomes empty.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<std::string> requestedLanguages(const std::string& langParameter,
                                            const std::string& acceptLanguage) {
    constexpr std::size_t kMostLanguages = 8;
    constexpr std::size_t kLongestTag = 35;
    // An explicit `lang` wins outright: one entry, cut to 35 characters and not filtered like
    // header ranges.
    if (!langParameter.empty()) {
        return {langParameter.substr(0, kLongestTag)};
    }
    struct Range {
        std::string tag;
        double weight;
    };
    std::vector<Range> ranges;
    std::size_t start = 0;
    // `<=` lets the last item after a trailing comma be read. Only 32 items are parsed at most,
    // which bounds the work on a long header.
    while (start <= acceptLanguage.size() && ranges.size() < 4 * kMostLanguages) {
        // For the last item find gives npos, which min clamps to the header's end.
        const auto end = std::min(acceptLanguage.find(',', start), acceptLanguage.size());
        const std::string item = acceptLanguage.substr(start, end - start);
        start = end + 1;
        const auto semicolon = item.find(';');
        const std::string tag = trimmed(item.substr(0, semicolon));
        double weight = 1;
        if (semicolon != std::string::npos) {
            const std::string parameter = trimmed(item.substr(semicolon + 1));
            // Only a parameter starting with "q=" sets the weight. Any other parameter leaves the
            // weight at 1, and stod reads the leading number of "0.8;x=1" as 0.8.
            if (parameter.rfind("q=", 0) == 0) {
                try {
                    weight = std::stod(parameter.substr(2));
                } catch (const std::exception&) {
                    // An unreadable weight counts as 0, which drops the range below.
                    weight = 0;
                }
            }
        }
        if (!tag.empty() && tag != "*" && tag.size() <= kLongestTag && weight > 0) {
            ranges.push_back({tag, weight});
        }
    }
    // stable_sort keeps header order among equal weights: "fr-CA,fr;q=0.9,en;q=0.8,de" gives
    // fr-CA, de, fr, en.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Range& a, const Range& b) { return a.weight > b.weight; });
    std::vector<std::string> languages;
    for (const auto& range : ranges) {
        // Keeps the eight heaviest ranges.
        if (languages.size() == kMostLanguages) {
            break;
        }
        languages.push_back(range.tag);
    }
    return languages;
}

Catalogue::Catalogue(Store& store, FileStore& files, const ImagePipeline& pipeline, const Clock& clock)
    : store_(store), files_(files), pipeline_(pipeline), clock_(clock) {}

// Returns the first problem found, checking the carousel before the tags. A null result means the
// document is usable.
std::optional<std::string> Catalogue::validate(const json& document) {
    if (!document.is_object()) {
        return "the catalogue must be a JSON object";
    }
    if (!document.contains("tags") || !document["tags"].is_array()) {
        return "\"tags\" must be a list";
    }
    if (document["tags"].size() > 200) {
        return "at most 200 tags";
    }
    if (document.contains("carousel")) {
        if (!document["carousel"].is_array() || document["carousel"].size() > 50) {
            return "\"carousel\" must be a list of at most 50 banners";
        }
        for (std::size_t i = 0; i < document["carousel"].size(); ++i) {
            const json& banner = document["carousel"][i];
            const std::string where = "carousel[" + std::to_string(i) + "]";
            if (!banner.is_object()) {
                return where + " must be an object";
            }
            if (auto error = checkCover(banner, "cover", where)) {
                return error;
            }
        }
    }
    for (std::size_t t = 0; t < document["tags"].size(); ++t) {
        const json& tag = document["tags"][t];
        const std::string where = "tags[" + std::to_string(t) + "]";
        if (!tag.is_object()) {
            return where + " must be an object";
        }
        // A tag without templates is allowed.
        if (!tag.contains("imgModels")) {
            continue;
        }
        if (!tag["imgModels"].is_array() || tag["imgModels"].size() > 1000) {
            return where + ".imgModels must be a list of at most 1000 templates";
        }
        for (std::size_t m = 0; m < tag["imgModels"].size(); ++m) {
            const json& model = tag["imgModels"][m];
            const std::string at = where + ".imgModels[" + std::to_string(m) + "]";
            if (!model.is_object()) {
                return at + " must be an object";
            }
            if (auto error = checkCover(model, "modelAvatar", at)) {
                return error;
            }
            if (auto error = checkCover(model, "modelAvatarHd", at)) {
                return error;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> Catalogue::load(const std::string& seedPath, bool forceSeed) {
    if (!forceSeed) {
        // The stored document is skipped entirely when `forceSeed` is set.
        if (const auto stored = store_.setting(kSettingKey)) {
            json document = parseStored(*stored);
            // `validate` returns nothing when the document is usable. A stored document that fails
            // validation falls through to the seed file.
            if (!validate(document)) {
                // Covers whose files went missing are drawn again.
                if (auto error = drawCovers(document)) {
                    // A drawing failure ends the load here without trying the seed.
                    return error;
                }
                std::lock_guard lock(mutex_);
                document_ = std::move(document);
                return std::nullopt;
            }
        }
    }
    std::ifstream in(seedPath, std::ios::binary);
    if (!in) {
        return "cannot read the catalogue seed " + seedPath;
    }
    // Reads the whole file into one string.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto document = parseJson(text);
    if (!document) {
        return "the catalogue seed " + seedPath + " is not JSON";
    }
    // `replace` validates and draws again and overwrites the stored setting with the seed.
    if (auto error = replace(*document)) {
        return "the catalogue seed " + seedPath + ": " + *error;
    }
    return std::nullopt;
}

// Each step returns on failure before the next, so an invalid or undrawable document is neither
// stored nor served; covers drawn before a failure stay stored.
std::optional<std::string> Catalogue::replace(const json& document) {
    if (auto error = validate(document)) {
        return error;
    }
    if (auto error = drawCovers(document)) {
        return error;
    }
    // Stored before it is served, so a failed write leaves the previous document in service.
    if (!store_.setSetting(kSettingKey, dumpJson(document))) {
        return std::string("cannot store the catalogue");
    }
    std::lock_guard lock(mutex_);
    document_ = document;
    return std::nullopt;
}

std::optional<std::string> Catalogue::drawCovers(const json& document) {
    // Processes starting together on one database take turns, so each cover is drawn once: the second
    // finds the covers of the first.
    std::optional<std::string> error;
    // The lambda's result reaches `error` by reference. A false return means the exclusive section
    // never ran, which is reported as the database being unavailable.
    if (!store_.runExclusive("covers", [&] { error = drawMissingCovers(document); })) {
        return std::string("cannot draw the covers: the database is unavailable");
    }
    return error;
}

// Expects a document that passed `validate`: "tags" is indexed and iterated without checks, and
// every entry is read as an object.
std::optional<std::string> Catalogue::drawMissingCovers(const json& document) {
    auto draw = [&](const json& value, CoverSize size) -> std::optional<std::string> {
        const auto seed = generatedSeed(value);
        if (!seed) {
            return std::nullopt;
        }
        // A recorded cover is reused only while its file still exists; a record whose file
        // vanished is drawn again.
        if (const auto file = store_.coverFile(*seed, size.width, size.height);
            file && files_.exists(*file)) {
            return std::nullopt;
        }
        const std::string jpeg = pipeline_.coverPicture(*seed, size.width, size.height);
        // An empty picture from the pipeline is treated as a failure and never saved.
        const auto name = jpeg.empty() ? std::nullopt : files_.save(jpeg);
        if (!name || !store_.addCover(*seed, size.width, size.height, *name, clock_.nowMs())) {
            return "cannot store the cover picture for \"" + *seed + "\"";
        }
        return std::nullopt;
    };
    // The first failure stops drawing; covers drawn before it stay stored for the next attempt.
    if (document.contains("carousel")) {
        for (const json& banner : document["carousel"]) {
            if (banner.contains("cover")) {
                if (auto error = draw(banner["cover"], kBanner)) {
                    return error;
                }
            }
        }
    }
    for (const json& tag : document["tags"]) {
        if (!tag.contains("imgModels")) {
            continue;
        }
        for (const json& model : tag["imgModels"]) {
            if (model.contains("modelAvatar")) {
                if (auto error = draw(model["modelAvatar"], kAvatar)) {
                    return error;
                }
            }
            if (model.contains("modelAvatarHd")) {
                if (auto error = draw(model["modelAvatarHd"], kAvatarHd)) {
                    return error;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> Catalogue::coverOf(const json& value, int width, int height) const {
    const auto seed = generatedSeed(value);
    // Nothing for non-generated values, and nothing when the store has no cover of this size.
    if (!seed) {
        return std::nullopt;
    }
    return store_.coverFile(*seed, width, height);
}

json Catalogue::resolve(const json& value, const std::string& baseUrl, int width, int height) const {
    if (!generatedSeed(value)) {
        // Non-generated values are returned unchanged.
        return value;
    }
    const auto file = coverOf(value, width, height);
    // A stored file F becomes baseUrl + "/files/" + F. A generated reference without a stored
    // cover becomes an empty text, so the raw "generated:" value is never served.
    return file ? json(baseUrl + "/files/" + *file) : json("");
}

json Catalogue::answer(const std::string& baseUrl, int length,
                       const std::optional<std::vector<std::string>>& languages) const {
    json document;
    {
        // Copies under the lock and builds the answer unlocked, so `replace` can swap the document
        // meanwhile. Before any load the document is null, `contains` is false and both lists come
        // back empty.
        std::lock_guard lock(mutex_);
        document = document_;
    }
    json data = {{"carousel", json::array()}, {"tags", json::array()}};
    if (document.contains("carousel")) {
        for (json banner : document["carousel"]) {
            if (banner.contains("cover")) {
                banner["cover"] = resolve(banner["cover"], baseUrl, kBanner.width, kBanner.height);
            }
            if (languages) {
                localise(banner, *languages);
            }
            data["carousel"].push_back(std::move(banner));
        }
    }
    if (document.contains("tags")) {
        for (json tag : document["tags"]) {
            if (tag.contains("imgModels")) {
                json models = json::array();
                for (json model : tag["imgModels"]) {
                    // Caps each tag at `length` templates; zero or a negative length leaves every
                    // list empty. The number of tags is not capped.
                    if (static_cast<int>(models.size()) >= length) {
                        break;
                    }
                    if (model.contains("modelAvatar")) {
                        model["modelAvatar"] =
                            resolve(model["modelAvatar"], baseUrl, kAvatar.width, kAvatar.height);
                    }
                    if (model.contains("modelAvatarHd")) {
                        model["modelAvatarHd"] =
                            resolve(model["modelAvatarHd"], baseUrl, kAvatarHd.width, kAvatarHd.height);
                    }
                    if (languages) {
                        localise(model, *languages);
                    }
                    models.push_back(std::move(model));
                }
                tag["imgModels"] = std::move(models);
            }
            // The tag is localised after its templates, which were already localised one by one.
            if (languages) {
                localise(tag, *languages);
            }
            data["tags"].push_back(std::move(tag));
        }
    }
    return data;
}

TemplateInfo Catalogue::templateFor(GenerationKind kind, const std::string& modelId) const {
    json document;
    {
        std::lock_guard lock(mutex_);
        document = document_;
    }
    std::optional<TemplateInfo> first;
    // Without tags, only the kind's default title comes back.
    if (!document.contains("tags")) {
        return TemplateInfo{"", "", defaultTitle(kind), ""};
    }
    for (const json& tag : document["tags"]) {
        // Checked again here because this reads whatever document was stored.
        if (!tag.is_object() || !tag.contains("imgModels") || !tag["imgModels"].is_array()) {
            continue;
        }
        for (const json& model : tag["imgModels"]) {
            if (!model.contains("category") || !model["category"].is_string() ||
                kindFromWire(model["category"].get<std::string>()) != kind) {
                continue;
            }
            TemplateInfo info;
            info.modelId = textOr(model, "modelId", "");
            info.tagId = textOr(tag, "tagId", "");
            info.title = textOr(model, "modelName", "");
            // A missing, non-text or empty name falls back to the kind's default title.
            if (info.title.empty()) {
                info.title = defaultTitle(kind);
            }
            if (model.contains("modelAvatar")) {
                // Only the 600x800 avatar is looked up; empty when it is not generated or was
                // never drawn.
                info.coverFile = coverOf(model["modelAvatar"], kAvatar.width, kAvatar.height).value_or("");
            }
            // An empty `modelId` never matches, so the first template of the kind is used.
            if (!modelId.empty() && info.modelId == modelId) {
                return info;
            }
            // The first template of the kind is kept as the fallback while searching for the named
            // one.
            if (!first) {
                first = info;
            }
        }
    }
    return first.value_or(TemplateInfo{"", "", defaultTitle(kind), ""});
}

}  // namespace refserver
