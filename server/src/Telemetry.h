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
    std::vector<BatchItem> records;
};
std::variant<DecodedLogBatch, std::string> decodeLogUpload(const Fields& form);

struct DecodedMonitorBatch {
    nlohmann::json fields;  // every field but "batchLog"
    std::vector<BatchItem> events;
};
std::variant<DecodedMonitorBatch, std::string> decodeMonitorUpload(const std::vector<MultipartPart>& parts);

// The operator's listings of stored batches: each batch with its body as received (a monitor batch also
// with its fields), and each record or event with its content decoded again from its batch's body. The
// records' (events') batches are decoded up to kListingBytes of bodies; the listing stops before a record
// whose batch would pass that (the first batch is always decoded). Keys: "batches" and "records" (log) or
// "events" (monitor).
nlohmann::json batchListing(Store& store, BatchKind kind, const ListQuery& batches, const ListQuery& items,
                            const std::string& name);

// The pixel body: a list of event objects. The events' JSON texts, or an error message.
std::variant<std::vector<std::string>, std::string> decodePixelEvents(const std::string& body);

}  // namespace refserver
