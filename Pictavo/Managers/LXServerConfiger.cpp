/*
 * Resolves endpoint addresses. The bundled address table and the stored server mode are each read
 * once and then cached, getServerUrl picks an entry's address for a mode, and the template-kind
 * helpers turn a kind into an API name and then into an address.
 */
#include "Pictavo/Managers/LXServerConfiger.h"

#include "Platform/Services.h"
#include "Platform/SharedInstance.h"

namespace pictavo {

using nlohmann::json;

std::optional<MZServerMode> MZServerModeFromInteger(long long value) {
    if (value < 0 || value > 3) {
        return std::nullopt;
    }
    // 0 converts to a value with no named mode, which getServerUrl looks up under "Release".
    return static_cast<MZServerMode>(value);
}

LXServerConfiger& LXServerConfiger::shareInstance() {
    return platform::SharedInstance<LXServerConfiger>::get();
}

const json& LXServerConfiger::serverDict() {
    if (!serverDict_) {
        std::optional<json> resource;
        if (const auto& bundle = platform::services().mainBundle) {
            resource = bundle->jsonResource(kLXServerConfigResource);
        }
        // A non-object resource is cached as an empty object too, so the file is not read again.
        serverDict_ = resource && resource->is_object() ? std::move(*resource) : json::object();
    }
    return *serverDict_;
}

MZServerMode LXServerConfiger::serverMode() {
    if (!serverMode_) {
        long long stored = 0;
        if (const auto& defaults = platform::services().userDefaults) {
            stored = defaults->integerForKey(kMZServerModeArchivalKey);
        }
        // A stored 3 and an absent key (read as 0) both give Release.
        serverMode_ = stored == 1   ? MZServerMode::Debug
                      : stored == 2 ? MZServerMode::Preview
                                    : MZServerMode::Release;
    }
    return *serverMode_;
}

std::string LXServerConfiger::getServerUrl(const std::string& name) {
    return getServerUrl(name, serverMode());
}

std::string LXServerConfiger::getServerUrl(const std::string& name, MZServerMode mode) {
    const auto& dict = serverDict();
    const auto entry = dict.find(name);
    if (entry == dict.end() || !entry->is_object()) {
        return "";
    }
    // Every value in the entry must be text: {"Debug": "a", "Release": 5} yields "" even when
    // Debug is asked for.
    for (const auto& value : *entry) {
        if (!value.is_string()) {
            return "";
        }
    }
    const char* key = mode == MZServerMode::Debug     ? "Debug"
                      : mode == MZServerMode::Preview ? "Preview"
                                                      : "Release";
    const auto address = entry->find(key);
    // A missing key for the mode gives "", for example Preview asked of an entry holding only
    // "Release".
    return address == entry->end() ? "" : address->get<std::string>();
}

std::optional<std::string> generateApiName(LXServerTemplateActionType kind) {
    switch (kind) {
        case LXServerTemplateActionType::AI_STICKER:
            return "StickerGenerate";
        case LXServerTemplateActionType::AI_BABY:
            return "BabyGenerate";
        case LXServerTemplateActionType::AI_BABY_BATCH:
            return "BabyBatchGenerate";
        case LXServerTemplateActionType::AI_HUG:
            return "HugGenerate";
        case LXServerTemplateActionType::UN_KNOWN:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> statusApiName(LXServerTemplateActionType kind) {
    const auto generate = generateApiName(kind);
    // AI_HUG gives "HugGenerate" and "HugGenerateStatus".
    return generate ? std::optional<std::string>(*generate + "Status") : std::nullopt;
}

std::string generateEndpointName(LXServerTemplateActionType kind) {
    const auto name = generateApiName(kind);
    // A known kind whose name has no configured entry gives "" rather than "UN_KNOWN".
    return name ? LXServerConfiger::shareInstance().getServerUrl(*name) : kLXUnknownEndpoint;
}

std::string statusEndpointName(LXServerTemplateActionType kind) {
    const auto name = statusApiName(kind);
    return name ? LXServerConfiger::shareInstance().getServerUrl(*name) : kLXUnknownEndpoint;
}

}  // namespace pictavo
