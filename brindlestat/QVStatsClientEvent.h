#pragma once

// One analytics record: its content map, whether it may wait for a batch, and its row id once read
// back from the store.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlestat {

class QVStatsClientEvent {
  public:
    QVStatsClientEvent() = default;

    bool isCachable = false;
    // The store's row id; 0 for a record not read from the store.
    std::int64_t id = 0;
    // The record's content.
    nlohmann::json userParams = nlohmann::json::object();

    const nlohmann::json& dataObject() const { return userParams; }
    // The content flattened: the entries of "ex" beside the other entries, without "ex" itself.
    nlohmann::json legacyUserParams() const;

    // A record named `name` with the system entries, the attributes (under "ex", or at the top level
    // in legacy mode), the optional value and the network type.
    static QVStatsClientEvent createEventForBrindleStat(const std::string& name,
                                                        const nlohmann::json& sysDict,
                                                        const nlohmann::json& exDict,
                                                        std::optional<std::int64_t> eventValue,
                                                        bool cacheable);
    // A typed record: the query map plus "action" (type 0), "click" (1) or "duration" (2) = value
    // (no such entry without a value); named by the map's "event_id" or the inferred event id.
    static QVStatsClientEvent createEvent(int type, const std::optional<std::string>& value,
                                          const nlohmann::json& query, bool isCachable);
    static QVStatsClientEvent createEvent(int type, const std::optional<std::string>& value, bool isCachable);

    // Makes the content acceptable to the log collection service whatever it was built from: a
    // non-empty text "event_id" ("unknown" otherwise), "uts" as decimal milliseconds, "event_value"
    // as integer text, "network" as text, "ex" as a map (and "date" in legacy mode).
    void makeCollectable(bool legacy);

    // Bounds that keep a record acceptable to the log collection service: containers nested at most
    // kMaxDepth deep inside the content, texts of at most kMaxTextBytes, and the whole content at
    // most about kMaxRecordBytes (beyond it only the identifying entries are kept).
    static constexpr std::size_t kMaxDepth = 32;
    static constexpr std::size_t kMaxTextBytes = 16 * 1024;
    static constexpr std::size_t kMaxRecordBytes = 64 * 1024;
    // Cuts what exceeds the bounds; says what was cut, empty when nothing was.
    std::string bound();
    // The size bound() counts for `value` found `depth` levels inside a content (the content itself
    // is at 0); nullopt when bound() would cut a text or a nesting in it.
    static std::optional<std::size_t> boundedBytes(const nlohmann::json& value, std::size_t depth);

    // The type key of a typed record: "action", "click", "duration"; nullopt for other types.
    static std::optional<std::string> typeKey(int type);
};

}  // namespace brindlestat
