#pragma once

// The creation server's endpoints as data: the API name resolved by LXServerConfiger, the path of
// the release address, the label the request monitor records it under, its method and body, and
// the client that sends it. The monitored-request table handed to the request monitor at launch is
// made from it.

#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pictavo {

// API names of the "ServerConfig" resource.
namespace LXApiName {
inline constexpr const char* HomeTagList = "HomeTagList";
inline constexpr const char* BoardList = "BoardList";
inline constexpr const char* FilePickerToken = "FilePickerToken";
inline constexpr const char* FilePicker = "FilePicker";
inline constexpr const char* StickerGenerate = "StickerGenerate";
inline constexpr const char* BabyGenerate = "BabyGenerate";
inline constexpr const char* BabyBatchGenerate = "BabyBatchGenerate";
inline constexpr const char* HugGenerate = "HugGenerate";
inline constexpr const char* StickerGenerateStatus = "StickerGenerateStatus";
inline constexpr const char* BabyGenerateStatus = "BabyGenerateStatus";
inline constexpr const char* BabyBatchGenerateStatus = "BabyBatchGenerateStatus";
inline constexpr const char* HugGenerateStatus = "HugGenerateStatus";
inline constexpr const char* emailSupport = "emailSupport";
inline constexpr const char* EventManagerTT = "EventManager-TT";
// Services beside the creation server.
inline constexpr const char* SdkLog = "SdkLog";
inline constexpr const char* ApiMonitor = "ApiMonitor";
inline constexpr const char* WebPages = "WebPages";
inline constexpr const char* StoreLookup = "StoreLookup";
inline constexpr const char* RemoteConfig = "RemoteConfig";
inline constexpr const char* Attribution = "Attribution";
}  // namespace LXApiName

enum class LXEndpointBody {
    None,       // parameters in the query
    Form,       // form-encoded body
    Multipart,  // multipart form data
    RawJpeg,    // the JPEG bytes as the body, with an authorisation header
    Json,       // JSON body
};

enum class LXEndpointClient {
    Shared,      // LXSessionManager with its default settings
    UrlLoading,  // the platform's URL loading directly
    Own,         // LXSessionManager settings with the endpoint's own timeout / encoding
};

struct LXEndpoint {
    std::string_view apiName;
    std::string_view path;         // "" when the server configuration alone sets it
    std::string_view monitorName;  // "" when not monitored
    std::string_view methods;      // "GET", "POST", or "GET, DELETE"
    LXEndpointBody body;
    LXEndpointClient client;
    std::chrono::seconds timeout;
};

// Every endpoint of the creation server, in table order.
std::span<const LXEndpoint> LXEndpointTable();
std::optional<LXEndpoint> LXEndpointNamed(std::string_view apiName);

// Path -> monitor name for every endpoint with a path (ten entries).
std::map<std::string, std::string> LXMonitoredRequestTable();

}  // namespace pictavo
