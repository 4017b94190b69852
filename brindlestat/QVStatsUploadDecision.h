#pragma once

// Whether the periodic check starts an upload: a pure function of what the store holds, the
// connection, the time since the last upload and the client's settings.

#include <cstdint>

namespace brindlestat {

enum class UploadConnection { None, WiFi, Cellular };

struct UploadSettings {
    std::int64_t uploadMinNum = 50;
    double uploadIntervalWIFISecs = 30;
    double uploadIntervalGPRSSecs = 60;
};

struct StoreCounts {
    std::int64_t all = 0;           // every stored record (counted before any trim)
    std::int64_t notCacheable = 0;  // records that asked for an upload at once
};

// Nothing without a connection or records; an upload when more than uploadMinNum are stored, when
// the connection's interval has passed since the last upload, or while a non-cacheable record waits.
bool shouldUpload(const StoreCounts& counts, UploadConnection connection, double secondsSinceLastUpload,
                  const UploadSettings& settings);

}  // namespace brindlestat
