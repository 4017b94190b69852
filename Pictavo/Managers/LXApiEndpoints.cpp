/*
 * Holds the creation server's endpoints in one constant table and answers two kinds of question
 * from it. One is lookup by API name, a linear scan returning the first match. The other is the
 * path-to-monitor-name map, built fresh on each call from the entries that have a path.
 */
#include "Pictavo/Managers/LXApiEndpoints.h"

#include <array>

namespace pictavo {

namespace {

using std::chrono::seconds;
using Body = LXEndpointBody;
using Client = LXEndpointClient;

// The element count is part of the type and must be raised with each added entry. The four status
// entries have an empty path, so the server configuration alone supplies their address, and they
// stay out of the monitored table.
constexpr std::array<LXEndpoint, 14> kEndpoints{{
    {"HomeTagList", "/interaiimg/api/homepage/img/tags", "home_tags", "GET", Body::None, Client::Shared,
     seconds(30)},
    {"BoardList", "/interaiimg/api/homepage/img/boards", "board_list", "GET, DELETE", Body::None,
     Client::Shared, seconds(30)},
    {"FilePickerToken", "/interaiimg/api/filepicker/token", "filepicker_token", "GET", Body::None,
     Client::Shared, seconds(30)},
    {"FilePicker", "/ai-home/file/new", "file_upload", "POST", Body::RawJpeg, Client::UrlLoading,
     seconds(120)},
    {"StickerGenerate", "/interaiimg/api/sticker/generate", "sticker_generate", "POST", Body::Form,
     Client::Shared, seconds(30)},
    {"BabyGenerate", "/interaiimg/api/baby/generate", "baby_generate", "POST", Body::Multipart, Client::Own,
     seconds(1800)},
    {"BabyBatchGenerate", "/interaiimg/api/baby/batch-generate-age", "baby_batch_generate", "POST",
     Body::Multipart, Client::Own, seconds(1800)},
    {"HugGenerate", "/interaiimg/api/hug/generate", "hug_generate", "POST", Body::Multipart, Client::Shared,
     seconds(30)},
    {"StickerGenerateStatus", "", "", "GET", Body::None, Client::Shared, seconds(30)},
    {"BabyGenerateStatus", "", "", "GET", Body::None, Client::Shared, seconds(30)},
    {"BabyBatchGenerateStatus", "", "", "GET", Body::None, Client::Shared, seconds(30)},
    {"HugGenerateStatus", "", "", "GET", Body::None, Client::Shared, seconds(30)},
    {"emailSupport", "/api/user/email-event-info", "lx_ios_email_event_info", "POST", Body::Form,
     Client::Shared, seconds(30)},
    {"EventManager-TT", "/intermarket/api/tiktok-pixel/event-track", "tiktok_pixel", "POST", Body::Json,
     Client::Own, seconds(10)},
}};

}  // namespace

// The span views the static array, so it stays valid for the whole program.
std::span<const LXEndpoint> LXEndpointTable() {
    return kEndpoints;
}

// Returns a copy whose views point at string literals, so they outlive the call; an unknown name
// gives nullopt.
std::optional<LXEndpoint> LXEndpointNamed(std::string_view apiName) {
    for (const auto& endpoint : kEndpoints) {
        if (endpoint.apiName == apiName) {
            return endpoint;
        }
    }
    return std::nullopt;
}

std::map<std::string, std::string> LXMonitoredRequestTable() {
    std::map<std::string, std::string> table;
    for (const auto& endpoint : kEndpoints) {
        if (!endpoint.path.empty()) {
            // emplace keeps the first endpoint when two share a path.
            table.emplace(endpoint.path, endpoint.monitorName);
        }
    }
    return table;
}

}  // namespace pictavo
