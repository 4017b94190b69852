/*
 * Tracks at most one page at a time under lockForPageTracking and turns each ended page into an
 * "sdk_page_duration" record. start() replaces whatever page is tracked; end() closes the tracked
 * page whatever name it is given. Each returns an Outcome that names the page tracked when the
 * call came, says whether the end was forced, and may carry the record. The tracker only builds
 * records; logging them and warning are left to the caller.
 */
#include "brindlestat/QVStatsPageTracker.h"

#include "brindlestat/QVStatsValues.h"

namespace brindlestat {

QVStatsPageTracker::Outcome QVStatsPageTracker::start(const std::string& pageName,
                                                      const nlohmann::json& attributes, double now) {
    Outcome outcome;
    std::lock_guard lock(lockForPageTracking);
    // The previous page is closed with its own start time and attributes before the new page
    // overwrites them.
    if (isTracking_) {
        outcome.trackedName = trackingPageName_;
        outcome.forced = true;
        outcome.record = durationRecord(trackingPageName_, pageStartTs_, now, "forced", pageAttrs_);
    }
    isTracking_ = true;
    trackingPageName_ = pageName;
    pageStartTs_ = now;
    pageAttrs_ = mapOrEmpty(attributes);
    return outcome;
}

QVStatsPageTracker::Outcome QVStatsPageTracker::end(const std::string& pageName,
                                                    const nlohmann::json& attributes, double now) {
    Outcome outcome;
    std::lock_guard lock(lockForPageTracking);
    // Ending with nothing tracked returns an empty Outcome: no record, trackedName "", forced
    // false.
    if (!isTracking_) {
        return outcome;
    }
    outcome.trackedName = trackingPageName_;
    outcome.forced = trackingPageName_ != pageName;
    // On a name mismatch the given attributes are ignored. On a match, keys already present are
    // overwritten by the new values.
    if (!outcome.forced && attributes.is_object()) {
        for (const auto& [key, value] : attributes.items()) {
            pageAttrs_[key] = value;
        }
    }
    outcome.record = durationRecord(trackingPageName_, pageStartTs_, now,
                                    outcome.forced ? "forced" : "normal", pageAttrs_);
    // The page counts as ended even when forced, so the caller's own page is never closed later.
    isTracking_ = false;
    return outcome;
}

bool QVStatsPageTracker::isTracking() const {
    std::lock_guard lock(lockForPageTracking);
    return isTracking_;
}

std::string QVStatsPageTracker::trackingPageName() const {
    std::lock_guard lock(lockForPageTracking);
    return trackingPageName_;
}

nlohmann::json QVStatsPageTracker::pageAttrs() const {
    std::lock_guard lock(lockForPageTracking);
    return pageAttrs_;
}

QVStatsClientEvent QVStatsPageTracker::durationRecord(const std::string& pageName, double pageStartTs,
                                                      double pageEndTs, const std::string& durationEndState,
                                                      const nlohmann::json& attributes) {
    // Seconds become milliseconds. For example, a start at 100.25 and an end at 102.5 give 2.25 ×
    // 1000 = 2250.
    const std::int64_t duration = truncated((pageEndTs - pageStartTs) * 1000);
    const nlohmann::json system{{"duration_target", pageName},
                                {"onStart", std::to_string(truncated(pageStartTs * 1000))},
                                {"onEnd", std::to_string(truncated(pageEndTs * 1000))},
                                {"duration", std::to_string(duration)},
                                {"duration_end_state", durationEndState}};
    return QVStatsClientEvent::createEventForBrindleStat("sdk_page_duration", system, mapOrEmpty(attributes),
                                                         duration, true);
}

}  // namespace brindlestat
