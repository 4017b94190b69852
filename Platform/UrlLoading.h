#pragma once

// URL loading: one service for all HTTP of the process, with a registration point through which a
// protocol (the request monitor) is offered every request before it goes out.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/RunTime.h"

namespace platform {

// URL-loading error codes, as the application reasons about them.
namespace url_error {
inline constexpr int kUnknown = -1;
inline constexpr int kCancelled = -999;
inline constexpr int kBadURL = -1000;
inline constexpr int kTimedOut = -1001;
inline constexpr int kUnsupportedURL = -1002;
inline constexpr int kCannotFindHost = -1003;
inline constexpr int kCannotConnectToHost = -1004;
inline constexpr int kNetworkConnectionLost = -1005;
inline constexpr int kDNSLookupFailed = -1006;
inline constexpr int kHTTPTooManyRedirects = -1007;
inline constexpr int kResourceUnavailable = -1008;
inline constexpr int kNotConnectedToInternet = -1009;
inline constexpr int kBadServerResponse = -1011;
inline constexpr int kCannotDecodeContentData = -1016;
inline constexpr int kDataLengthExceedsMaximum = -1103;
inline constexpr int kSecureConnectionFailed = -1200;
inline constexpr const char* kDomain = "NSURLErrorDomain";
}  // namespace url_error

struct UrlError {
    int code = url_error::kUnknown;
    std::string description;
    std::string domain = url_error::kDomain;
};

// Header fields in arrival order; names compare case-insensitively.
class HttpHeaders {
  public:
    void add(std::string name, std::string value);
    void set(const std::string& name, std::string value);  // replaces every field of that name
    std::optional<std::string> value(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

struct UrlRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    std::chrono::milliseconds timeout{60000};
    // Request properties that travel with the request (markers such as "handled by the monitor").
    std::map<std::string, std::string> properties;
};

struct TransferTiming {
    double nameLookupSeconds = 0;
    double connectSeconds = 0;
    double tlsSeconds = 0;
    double firstByteSeconds = 0;
    double totalSeconds = 0;
};

struct UrlResponse {
    int statusCode = 0;
    std::string url;
    HttpHeaders headers;
    // "address:port" of the connection as the HTTP engine reports it; "" when unknown.
    std::string remoteAddressAndPort;
    TransferTiming timing;

    // The content type without parameters, lower-cased ("application/json").
    std::string mimeType() const;
};

// Receives one load as it happens: a response, any number of data chunks, then exactly one finish.
class UrlLoadingClient {
  public:
    virtual ~UrlLoadingClient() = default;
    virtual void didReceiveResponse(const UrlResponse& response) = 0;
    virtual void didReceiveData(std::string chunk) = 0;
    // The response (when one arrived) stays valid until this returns.
    virtual void didFinish(const std::optional<UrlError>& error) = 0;
};

// A load in flight. Dropping the last handle cancels the load without delivering anything more;
// cancel() delivers a finish with kCancelled.
class UrlTask {
  public:
    virtual ~UrlTask() = default;
    virtual void cancel() = 0;
};
using UrlTaskHandle = std::shared_ptr<UrlTask>;

// One captured load, created by a registered protocol factory.
class UrlProtocol {
  public:
    virtual ~UrlProtocol() = default;
    virtual void startLoading() = 0;
    virtual void stopLoading() = 0;
};

class UrlProtocolFactory {
  public:
    virtual ~UrlProtocolFactory() = default;
    // Offered every request, on whatever thread starts it.
    virtual bool canHandle(const UrlRequest& request) const = 0;
    // The protocol delivers the load to `client` on `deliverOn`. A protocol it returns may take what
    // it needs of `request` (move from it, so a large body is never held twice); when it returns null
    // the request must be left as it was, for the loader sends it itself.
    // The loader keeps the protocol alive until the requester's task handle is gone; a protocol whose
    // own callbacks may outlive it should reach itself through a weak reference.
    virtual std::shared_ptr<UrlProtocol> create(UrlRequest& request, std::shared_ptr<UrlLoadingClient> client,
                                                std::shared_ptr<Executor> deliverOn) = 0;
};

// The whole outcome of a load, for callers that want the body in one piece.
struct UrlResult {
    std::optional<UrlResponse> response;
    std::string body;
    std::optional<UrlError> error;

    bool succeeded() const { return !error.has_value() && response.has_value(); }
};

class UrlLoader {
  public:
    virtual ~UrlLoader() = default;

    // Streams the load of `request` to `client`, calling it on `deliverOn`. A registered protocol
    // that accepts the request handles it; otherwise it goes straight to the transport.
    UrlTaskHandle start(UrlRequest request, std::shared_ptr<UrlLoadingClient> client,
                        std::shared_ptr<Executor> deliverOn);

    // Collects the whole body and calls `completion` once on `deliverOn`.
    UrlTaskHandle load(UrlRequest request, std::shared_ptr<Executor> deliverOn,
                       std::function<void(UrlResult)> completion);

    // Protocols registered later are asked first.
    void registerProtocol(std::shared_ptr<UrlProtocolFactory> factory);
    void unregisterProtocol(const std::shared_ptr<UrlProtocolFactory>& factory);

    // Sends the request on the wire, bypassing every protocol.
    virtual UrlTaskHandle startTransport(UrlRequest request, std::shared_ptr<UrlLoadingClient> client,
                                         std::shared_ptr<Executor> deliverOn) = 0;

  private:
    std::shared_ptr<UrlProtocolFactory> protocolFor(const UrlRequest& request) const;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<UrlProtocolFactory>> protocols_;
};

// Percent-encoding of query and form values (RFC 3986 unreserved characters pass through).
std::string percentEncode(const std::string& text);
// The "file://" address of a local path: every byte of the path but '/' and the unreserved
// characters is percent-encoded, so names with '#', '?', '%' or spaces keep their meaning.
std::string fileUrl(const std::filesystem::path& path);
// "a=1&b=2" from ordered pairs.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Splits an absolute address into its parts; nullopt when it is not "scheme://host[:port]/path[?query]".
struct UrlParts {
    std::string scheme;
    std::string host;
    int port = 0;  // 0 when the address gives none
    std::string path;
    std::string query;  // without "?"
};
std::optional<UrlParts> parseUrl(const std::string& url);

}  // namespace platform
