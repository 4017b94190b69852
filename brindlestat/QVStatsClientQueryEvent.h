#pragma once

// The record of the typed logs (actions, clicks, durations); built through the base record.

#include "brindlestat/QVStatsClientEvent.h"

namespace brindlestat {

class QVStatsClientQueryEvent : public QVStatsClientEvent {
  public:
    QVStatsClientQueryEvent() = default;
    explicit QVStatsClientQueryEvent(QVStatsClientEvent base) : QVStatsClientEvent(std::move(base)) {}

    static QVStatsClientQueryEvent createEvent(int type, const std::optional<std::string>& value,
                                               const nlohmann::json& query, bool isCachable);
    static QVStatsClientQueryEvent createEvent(int type, const std::optional<std::string>& value,
                                               bool isCachable);
};

}  // namespace brindlestat
