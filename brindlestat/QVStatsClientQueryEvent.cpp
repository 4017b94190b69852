/*
 * Builds typed records by running the base class's createEvent and passing the result to the
 * derived type's constructor, which adds no state of its own. Content, name and cacheable flag are
 * therefore exactly what the base builder produced.
 */
#include "brindlestat/QVStatsClientQueryEvent.h"

namespace brindlestat {

QVStatsClientQueryEvent QVStatsClientQueryEvent::createEvent(int type,
                                                             const std::optional<std::string>& value,
                                                             const nlohmann::json& query, bool isCachable) {
    return QVStatsClientQueryEvent(QVStatsClientEvent::createEvent(type, value, query, isCachable));
}

QVStatsClientQueryEvent QVStatsClientQueryEvent::createEvent(int type,
                                                             const std::optional<std::string>& value,
                                                             bool isCachable) {
    return QVStatsClientQueryEvent(QVStatsClientEvent::createEvent(type, value, isCachable));
}

}  // namespace brindlestat
