#pragma once

// Page tracking: one page at a time, from onPageStart to onPageEnd. Starting a page while another is
// tracked ends the other as "forced"; ending a page that is not the tracked one ends the tracked one
// as "forced". The tracker builds the duration records; the client logs them and warns.

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "brindlestat/QVStatsClientEvent.h"

namespace brindlestat {

class QVStatsPageTracker {
  public:
    struct Outcome {
        // The duration record to log, if a page ended.
        std::optional<QVStatsClientEvent> record;
        // The page that was tracked when the call came, "" when none.
        std::string trackedName;
        // True when the tracked page was ended by a call about another page (or a new start).
        bool forced = false;
    };

    // `now` in seconds since 1970.
    Outcome start(const std::string& pageName, const nlohmann::json& attributes, double now);
    // Merges the attributes into the page's own when the names agree.
    Outcome end(const std::string& pageName, const nlohmann::json& attributes, double now);

    bool isTracking() const;
    std::string trackingPageName() const;
    nlohmann::json pageAttrs() const;

    // The "sdk_page_duration" record of a page.
    static QVStatsClientEvent durationRecord(const std::string& pageName, double pageStartTs,
                                             double pageEndTs, const std::string& durationEndState,
                                             const nlohmann::json& attributes);

  private:
    mutable std::mutex lockForPageTracking;
    bool isTracking_ = false;
    std::string trackingPageName_;
    double pageStartTs_ = 0;
    nlohmann::json pageAttrs_ = nlohmann::json::object();
};

}  // namespace brindlestat
