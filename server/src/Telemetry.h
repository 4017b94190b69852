#pragma once

// Strict readers of the collection services' uploads: the analytics log batches (normal form with
// "sfv", "s" and "encode", and the legacy form), the request-monitor batches (multipart), the TikTok
// pixel events and the support device report.

#include <nlohmann/json.hpp>

#include <string>
#include <variant>
#include <vector>

#include "Forms.h"
#include "Multipart.h"
#include "Store.h"

namespace refserver {

// The boundary the request monitor's uploads use.
inline constexpr const char* kMonitorBoundary = "QVRMBoundary";

struct DecodedLogBatch {
    std::string format;  // "normal" or "legacy"
    std::vector<LogRecordRow> records;
};
std::variant<DecodedLogBatch, std::string> decodeLogUpload(const Fields& form);

struct DecodedMonitorBatch {
    nlohmann::json fields;  // every field but "batchLog"
    std::vector<MonitorEventRow> events;
};
std::variant<DecodedMonitorBatch, std::string> decodeMonitorUpload(const std::vector<MultipartPart>& parts);

// The pixel body: a list of event objects. The events' JSON texts, or an error message.
std::variant<std::vector<std::string>, std::string> decodePixelEvents(const std::string& body);

}  // namespace refserver
