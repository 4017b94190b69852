/*
 * Builds analytics records as JSON content maps and brings content of any shape within what the
 * log collection service accepts. Both createEvent overloads lead into createEventForBrindleStat.
 * It asks an existing shared client whether legacy mode is on: legacy content carries a formatted
 * "date" and its attributes at the top level, otherwise the attributes sit under "ex".
 * makeCollectable repairs the system entries of content built any way. bound() and boundedBytes()
 * share one walker template, whose const form only counts what the mutable form cuts.
 */
#include "brindlestat/QVStatsClientEvent.h"

#include <algorithm>
#include <type_traits>

#include "Platform/Services.h"
#include "brindlestat/QVStats.h"
#include "brindlestat/QVStatsUtils.h"

namespace brindlestat {

namespace {

constexpr const char* kLegacyDatePattern = "yyyy-MM-dd HH:mm:ss";

// Only looks at a client that already exists; with none, records are built in the non-legacy
// shape.
bool sharedClientInLegacyMode() {
    const auto client = QVStats::existingInstance();
    return client && client->legacyMode();
}

std::string nowMillisecondsText() {
    return std::to_string(platform::services().clock->millisecondsSince1970());
}

// True for 1 to 20 ASCII digits, with one leading '-' allowed only when allowSign is set: "-12"
// then passes, while "", "-", "+5" and "1.5" always fail.
bool isDecimal(const std::string& text, bool allowSign) {
    const std::size_t start = allowSign && !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > start && text.size() <= start + 20 &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Walks a content as bound() sees it. Over a mutable value it cuts what exceeds the bounds; over a
// const one it only counts what it would cut.
template <typename Json>
struct BoundWalk {
    // Chosen by the constness of Json: the const walk counts the same way but never assigns, so
    // its total matches what bound() would leave only when nothing would be cut.
    static constexpr bool kCuts = !std::is_const_v<Json>;
    // A rough serialized size: 2 per text for its quotes, 4 per object key for quotes, colon and
    // comma, 1 per array element for the comma, and 8 for any other scalar.
    std::size_t bytes = 0;
    std::size_t textsCut = 0;
    std::size_t nestsCut = 0;

    void walk(Json& value, std::size_t depth) {
        if (value.is_string()) {
            const auto& text = value.template get_ref<const std::string&>();
            if (text.size() > QVStatsClientEvent::kMaxTextBytes) {
                ++textsCut;
                if constexpr (kCuts) {
                    value = QVStatsUtils::cutAtCharacter(text, QVStatsClientEvent::kMaxTextBytes);
                }
            }
            // Read again from value because the assignment above replaced the string that text
            // referred to, so a cut text counts at its new length.
            bytes += value.template get_ref<const std::string&>().size() + 2;
        } else if (value.is_object() || value.is_array()) {
            // Depth counts from the content at 0, so a container at depth 32 (kMaxDepth) is
            // replaced whole, while one at depth 31 keeps its scalars and texts and loses only its
            // nested containers.
            if (depth >= QVStatsClientEvent::kMaxDepth) {
                ++nestsCut;
                bytes += 19;
                if constexpr (kCuts) {
                    value = "[nested too deep]";
                }
                return;
            }
            if (value.is_object()) {
                for (auto& [key, child] : value.items()) {
                    bytes += key.size() + 4;
                    walk(child, depth + 1);
                }
            } else {
                for (auto& child : value) {
                    bytes += 1;
                    walk(child, depth + 1);
                }
            }
        } else {
            bytes += 8;
        }
    }
};

}  // namespace

std::string QVStatsClientEvent::bound() {
    if (!userParams.is_object()) {
        return {};
    }
    BoundWalk<nlohmann::json> walk;
    walk.walk(userParams, 0);
    std::string cut;
    if (walk.nestsCut > 0) {
        cut += std::to_string(walk.nestsCut) + " value(s) nested deeper than " + std::to_string(kMaxDepth);
    }
    if (walk.textsCut > 0) {
        cut += (cut.empty() ? "" : ", ") + std::to_string(walk.textsCut) + " text(s) longer than " +
               std::to_string(kMaxTextBytes) + " bytes";
    }
    // The size is measured after the cuts above. Example: five texts left at 16000 bytes each
    // count about 80000, above 65536, so only the identifying entries listed below survive.
    if (walk.bytes > kMaxRecordBytes) {
        nlohmann::json kept = nlohmann::json::object();
        for (const char* key : {"event_id", "uts", "event_value", "network", "date"}) {
            if (const auto it = userParams.find(key); it != userParams.end()) {
                kept[key] = *it;
            }
        }
        // Replaces any previous "ex", so the attributes give way to a marker saying why they are
        // gone.
        kept["ex"] = nlohmann::json{{"cut", "record too large"}};
        userParams = std::move(kept);
        cut += (cut.empty() ? "" : ", ") + std::string("the attributes of a record of about ") +
               std::to_string(walk.bytes) + " bytes";
    }
    return cut;
}

// depth lets a caller size a value that will sit at that level inside a content, so its nestings
// are judged as bound() would judge them there.
std::optional<std::size_t> QVStatsClientEvent::boundedBytes(const nlohmann::json& value, std::size_t depth) {
    BoundWalk<const nlohmann::json> walk;
    walk.walk(value, depth);
    if (walk.textsCut > 0 || walk.nestsCut > 0) {
        return std::nullopt;
    }
    return walk.bytes;
}

nlohmann::json QVStatsClientEvent::legacyUserParams() const {
    nlohmann::json flat = nlohmann::json::object();
    if (!userParams.is_object()) {
        return flat;
    }
    for (const auto& [key, value] : userParams.items()) {
        if (key != "ex") {
            flat[key] = value;
        }
    }
    // Attributes are copied after the top-level entries, so a name present in both takes the value
    // from "ex": {"event_id":"a","ex":{"event_id":"b"}} flattens to {"event_id":"b"}. A non-object
    // "ex" is dropped.
    const auto ex = userParams.find("ex");
    if (ex != userParams.end() && ex->is_object()) {
        for (const auto& [key, value] : ex->items()) {
            flat[key] = value;
        }
    }
    return flat;
}

QVStatsClientEvent QVStatsClientEvent::createEventForBrindleStat(const std::string& name,
                                                                 const nlohmann::json& sysDict,
                                                                 const nlohmann::json& exDict,
                                                                 std::optional<std::int64_t> eventValue,
                                                                 bool cacheable) {
    const auto& services = platform::services();
    const bool legacy = sharedClientInLegacyMode();
    QVStatsClientEvent record;
    auto& content = record.userParams;
    content["event_id"] = name;
    if (sysDict.is_object()) {
        for (const auto& [key, value] : sysDict.items()) {
            content[key] = value;
        }
    }
    record.isCachable = cacheable;
    if (legacy) {
        content["date"] = services.device->formatDate(services.clock->now(), kLegacyDatePattern);
    }
    content["uts"] = std::to_string(services.clock->millisecondsSince1970());
    if (eventValue) {
        content["event_value"] = std::to_string(*eventValue);
    }
    if (exDict.is_object()) {
        // Legacy attributes are merged after the system entries, so they can replace "event_id",
        // "date", "uts" or "event_value"; only "network", written last, overrides them. Non-legacy
        // ones replace any "ex" from sysDict.
        if (legacy) {
            for (const auto& [key, value] : exDict.items()) {
                content[key] = value;
            }
        } else {
            content["ex"] = exDict;
        }
    }
    content["network"] = QVStatsUtils::netConnType(*services.reachability);
    return record;
}

std::optional<std::string> QVStatsClientEvent::typeKey(int type) {
    switch (type) {
        case 0:
            return "action";
        case 1:
            return "click";
        case 2:
            return "duration";
        default:
            return std::nullopt;
    }
}

QVStatsClientEvent QVStatsClientEvent::createEvent(int type, const std::optional<std::string>& value,
                                                   const nlohmann::json& query, bool isCachable) {
    // A non-object query counts as empty. The type entry is added only for a known type with a
    // value, and replaces a query entry with the same key: type 1 with "ok" sets "click" to "ok".
    nlohmann::json map = query.is_object() ? query : nlohmann::json::object();
    if (const auto key = typeKey(type); key && value) {
        map[*key] = *value;
    }
    const auto eventId = map.find("event_id");
    const std::string name = eventId != map.end() && eventId->is_string() ? eventId->get<std::string>()
                                                                          : QVStatsUtils::extractEventId(map);
    // The whole map, its "event_id" included, goes in as the attributes; in legacy mode its
    // entries are merged over the top-level ones, so a non-text "event_id" in the query replaces
    // name there.
    return createEventForBrindleStat(name, nullptr, map, std::nullopt, isCachable);
}

QVStatsClientEvent QVStatsClientEvent::createEvent(int type, const std::optional<std::string>& value,
                                                   bool isCachable) {
    return createEvent(type, value, nlohmann::json::object(), isCachable);
}

void QVStatsClientEvent::makeCollectable(bool legacy) {
    // Content that is not an object is wrapped: null becomes an empty object, and any other value,
    // say 5, becomes {"ex":{"value":5}}.
    if (!userParams.is_object()) {
        nlohmann::json content = nlohmann::json::object();
        if (!userParams.is_null()) {
            content["ex"] = nlohmann::json{{"value", std::move(userParams)}};
        }
        userParams = std::move(content);
    }
    auto& content = userParams;

    auto eventId = content.find("event_id");
    // A numeric id keeps its digits as text (7 becomes "7"); a missing, empty or other non-text id
    // becomes "unknown".
    if (eventId == content.end() || !eventId->is_string() || eventId->get_ref<const std::string&>().empty()) {
        content["event_id"] = eventId != content.end() && eventId->is_number() ? eventId->dump() : "unknown";
    }
    auto uts = content.find("uts");
    // Only an unsigned decimal text stays. A number keeps its digits only when the library holds
    // it as unsigned, as parsing yields for non-negative integers; a signed integer, even a
    // positive one, gets the current time, as does a float or any other value.
    if (uts == content.end() || !uts->is_string() || !isDecimal(uts->get<std::string>(), false)) {
        content["uts"] =
            uts != content.end() && uts->is_number_unsigned() ? uts->dump() : nowMillisecondsText();
    }
    auto value = content.find("event_value");
    // An absent value stays absent; an integer of either sign becomes its text (-3 becomes "-3");
    // a float, a non-decimal text or any other type is removed.
    if (value != content.end() && !(value->is_string() && isDecimal(value->get<std::string>(), true))) {
        if (value->is_number_integer()) {
            *value = value->dump();
        } else {
            content.erase(value);
        }
    }
    auto network = content.find("network");
    if (network != content.end() && !network->is_string()) {
        *network = QVStatsUtils::netConnType(*platform::services().reachability);
    }
    if (legacy) {
        auto date = content.find("date");
        if (date == content.end() || !date->is_string()) {
            const auto& services = platform::services();
            content["date"] = services.device->formatDate(services.clock->now(), kLegacyDatePattern);
        }
    } else {
        auto ex = content.find("ex");
        // Null removes "ex"; any other non-object, such as "x", becomes {"value":"x"}.
        if (ex != content.end() && !ex->is_object()) {
            if (ex->is_null()) {
                content.erase(ex);
            } else {
                *ex = nlohmann::json{{"value", *ex}};
            }
        }
    }
}

}  // namespace brindlestat
