/*
 * Decides whether the periodic check starts an upload by testing the connection, the record count,
 * the elapsed interval and non-cacheable records in that order.
 */
#include "brindlestat/QVStatsUploadDecision.h"

namespace brindlestat {

bool shouldUpload(const StoreCounts& counts, UploadConnection connection, double secondsSinceLastUpload,
                  const UploadSettings& settings) {
    if (connection == UploadConnection::None || counts.all < 1) {
        return false;
    }
    // With the default settings, 50 stored records over WiFi 10 s after the last upload, none of
    // them non-cacheable, give false: 50 is not more than 50 and 10 is not past 30.
    if (counts.all > settings.uploadMinNum) {
        return true;
    }
    const double interval = connection == UploadConnection::WiFi ? settings.uploadIntervalWIFISecs
                                                                 : settings.uploadIntervalGPRSSecs;
    if (secondsSinceLastUpload > interval) {
        return true;
    }
    return counts.notCacheable > 0;
}

}  // namespace brindlestat
