/*
 * Routes each request either to the most recently registered protocol factory that accepts it or
 * to the transport, and supplies the header, content-type, percent-encoding and address-parsing
 * helpers around that. When a protocol takes a request, its deliveries pass through GuardedClient,
 * whose gate drops everything once the requester's handle is gone or the load is cancelled.
 * ProtocolTask ties the protocol's lifetime to that handle. On cancel, the loader produces the
 * finish itself on the delivery executor, so the requester sees kCancelled whatever the protocol
 * sends. CollectingClient turns the streamed calls into one UrlResult for load().
 */
#include "Platform/UrlLoading.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Platform/UrlDeliveryGate.h"

namespace platform {

namespace {

// The length check comes first, so std::equal never reads past b. Each byte is cast to unsigned
// char before std::tolower, which is undefined for negative values other than EOF.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// ASCII only, whatever the process locale says about bytes above 0x7F.
bool isAsciiAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool isAsciiAlnum(unsigned char c) {
    return isAsciiAlpha(c) || isAsciiDigit(c);
}

// Strips only spaces and tabs. Empty or all-blank text gives "" because find_first_not_of returns
// npos.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Forwards to the requester until the requester's handle is gone, the load was cancelled or it has
// finished. The requester's client is released at that point, so a client that keeps its own task
// handle does not keep itself alive.
class GuardedClient final : public UrlLoadingClient {
  public:
    explicit GuardedClient(std::shared_ptr<UrlLoadingClient> inner) : gate_(std::move(inner)) {}

    void didReceiveResponse(const UrlResponse& response) override {
        if (auto inner = gate_.client()) {
            inner->didReceiveResponse(response);
        }
    }
    void didReceiveData(std::string chunk) override {
        if (auto inner = gate_.client()) {
            inner->didReceiveData(std::move(chunk));
        }
    }
    void didFinish(const std::optional<UrlError>& error) override {
        // finish() hands out the client only once, so a second finish, or one after a cancellation
        // began, is dropped.
        if (auto inner = gate_.finish()) {
            inner->didFinish(error);
        }
    }

    // Silences the protocol's deliveries; finishCancelled() then delivers the one finish.
    bool beginCancel() { return gate_.beginCancel(); }
    void finishCancelled() {
        if (auto inner = gate_.finishCancelled()) {
            inner->didFinish(UrlError{url_error::kCancelled, "cancelled", url_error::kDomain});
        }
    }
    void close() { gate_.close(); }

  private:
    UrlDeliveryGate gate_;
};

class ProtocolTask final : public UrlTask {
  public:
    ProtocolTask(std::shared_ptr<UrlProtocol> protocol, std::shared_ptr<GuardedClient> client,
                 std::shared_ptr<Executor> deliverOn)
        : protocol_(std::move(protocol)), client_(std::move(client)), deliverOn_(std::move(deliverOn)) {}

    // The gate closes before stopLoading(), so anything the protocol delivers while stopping is
    // dropped, and the requester hears no finish, as a dropped handle requires.
    ~ProtocolTask() override {
        client_->close();
        protocol_->stopLoading();
    }

    void cancel() override {
        // The requester learns of its own cancellation from the loader, never from the protocol;
        // whatever the protocol still delivers is dropped.
        if (client_->beginCancel()) {
            // The finish is posted to deliverOn rather than run here, so it reaches the requester
            // on the same executor as every other delivery. beginCancel() succeeds only while
            // open, so a repeated or late cancel posts nothing.
            deliverOn_->async([client = client_] { client->finishCancelled(); });
        }
        protocol_->stopLoading();
    }

  private:
    std::shared_ptr<UrlProtocol> protocol_;
    std::shared_ptr<GuardedClient> client_;
    std::shared_ptr<Executor> deliverOn_;
};

class CollectingClient final : public UrlLoadingClient {
  public:
    explicit CollectingClient(std::function<void(UrlResult)> completion)
        : completion_(std::move(completion)) {}

    void didReceiveResponse(const UrlResponse& response) override { result_.response = response; }
    void didReceiveData(std::string chunk) override {
        // The first chunk is moved in rather than copied; later ones are appended.
        if (result_.body.empty()) {
            result_.body = std::move(chunk);
        } else {
            result_.body += chunk;
        }
    }
    void didFinish(const std::optional<UrlError>& error) override {
        result_.error = error;
        if (completion_) {
            // The callback is moved out and the member is set to null explicitly, since a
            // moved-from std::function is not guaranteed to be empty. A second didFinish then
            // finds nothing to call.
            auto completion = std::move(completion_);
            completion_ = nullptr;
            completion(std::move(result_));
        }
    }

  private:
    std::function<void(UrlResult)> completion_;
    UrlResult result_;
};

}  // namespace

void HttpHeaders::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(const std::string& name, std::string value) {
    // Removes every field whose name matches in any case, then appends one, so the replaced field
    // moves to the end of the arrival order.
    std::erase_if(fields_, [&](const auto& f) { return equalsIgnoringCase(f.first, name); });
    fields_.emplace_back(name, std::move(value));
}

std::optional<std::string> HttpHeaders::value(const std::string& name) const {
    for (const auto& [n, v] : fields_) {
        if (equalsIgnoringCase(n, name)) {
            return v;
        }
    }
    return std::nullopt;
}

std::string UrlResponse::mimeType() const {
    const auto type = headers.value("Content-Type");
    if (!type) {
        return {};
    }
    // Example: "Text/HTML; charset=utf-8" is cut at ';' to "Text/HTML", then trimmed and lowered
    // to "text/html". A missing header gives "".
    return lowered(trimmed(type->substr(0, type->find(';'))));
}

UrlTaskHandle UrlLoader::start(UrlRequest request, std::shared_ptr<UrlLoadingClient> client,
                               std::shared_ptr<Executor> deliverOn) {
    if (auto factory = protocolFor(request)) {
        // Because the client is wrapped here, a factory that declines in create() (returns null)
        // still has the transport delivering through the gate.
        auto guarded = std::make_shared<GuardedClient>(std::move(client));
        auto protocol = factory->create(request, guarded, deliverOn);
        if (protocol) {
            auto task = std::make_shared<ProtocolTask>(protocol, guarded, deliverOn);
            // The task is built before startLoading(), so the protocol is already held by the
            // handle when it begins.
            protocol->startLoading();
            return task;
        }
        return startTransport(std::move(request), guarded, std::move(deliverOn));
    }
    // With no accepting factory, the client goes to the transport unwrapped.
    return startTransport(std::move(request), std::move(client), std::move(deliverOn));
}

UrlTaskHandle UrlLoader::load(UrlRequest request, std::shared_ptr<Executor> deliverOn,
                              std::function<void(UrlResult)> completion) {
    return start(std::move(request), std::make_shared<CollectingClient>(std::move(completion)),
                 std::move(deliverOn));
}

void UrlLoader::registerProtocol(std::shared_ptr<UrlProtocolFactory> factory) {
    std::lock_guard lock(mutex_);
    protocols_.push_back(std::move(factory));
}

void UrlLoader::unregisterProtocol(const std::shared_ptr<UrlProtocolFactory>& factory) {
    std::lock_guard lock(mutex_);
    std::erase(protocols_, factory);
}

std::shared_ptr<UrlProtocolFactory> UrlLoader::protocolFor(const UrlRequest& request) const {
    std::vector<std::shared_ptr<UrlProtocolFactory>> protocols;
    {
        std::lock_guard lock(mutex_);
        // The list is copied under the lock and canHandle runs on the copy without it, so a
        // factory that registers or unregisters from canHandle cannot deadlock on mutex_.
        protocols = protocols_;
    }
    // Reverse order: the last registered factory that accepts wins.
    for (auto it = protocols.rbegin(); it != protocols.rend(); ++it) {
        if ((*it)->canHandle(request)) {
            return *it;
        }
    }
    return nullptr;
}

std::string percentEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Three characters plus the terminating NUL; a space (0x20) becomes "%20".
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string fileUrl(const std::filesystem::path& path) {
    std::string url = "file://";
    const std::string text = path.string();
    std::size_t start = 0;
    for (std::size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', start)) {
        url += percentEncode(text.substr(start, slash - start)) + "/";
        start = slash + 1;
    }
    return url + percentEncode(text.substr(start));
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [k, v] : pairs) {
        // There is no leading '&'. An empty list gives "", and spaces become %20, not '+'.
        if (!out.empty()) {
            out.push_back('&');
        }
        out += percentEncode(k);
        out.push_back('=');
        out += percentEncode(v);
    }
    return out;
}

std::optional<UrlParts> parseUrl(const std::string& url) {
    const auto schemeEnd = url.find("://");
    // A "://" at the very start leaves an empty scheme, rejected here, so front() below never sees
    // an empty string.
    if (schemeEnd == std::string::npos || schemeEnd == 0) {
        return std::nullopt;
    }
    UrlParts parts;
    parts.scheme = url.substr(0, schemeEnd);
    if (!isAsciiAlpha(static_cast<unsigned char>(parts.scheme.front()))) {
        return std::nullopt;
    }
    for (char c : parts.scheme) {
        if (!isAsciiAlnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    const auto authorityStart = schemeEnd + 3;
    const auto pathStart = url.find_first_of("/?#", authorityStart);
    std::string authority = url.substr(
        authorityStart, pathStart == std::string::npos ? std::string::npos : pathStart - authorityStart);
    // Userinfo is dropped at the last '@', so "user:pw@host:8080" leaves "host:8080".
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        authority = authority.substr(at + 1);
    }
    if (authority.empty()) {
        return std::nullopt;
    }
    const auto colon = authority.rfind(':');
    const auto bracket = authority.rfind(']');
    // A colon counts as the port separator only after any ']', so "[::1]" keeps its colons while
    // "[::1]:8080" splits off 8080.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        const auto portText = authority.substr(colon + 1);
        // At most five digits keeps std::stoi from overflowing; 99999 still parses and is then
        // rejected by the 65535 check.
        if (portText.empty() || portText.size() > 5 ||
            !std::all_of(portText.begin(), portText.end(),
                         [](char c) { return isAsciiDigit(static_cast<unsigned char>(c)); })) {
            return std::nullopt;
        }
        parts.port = std::stoi(portText);
        if (parts.port > 65535) {
            return std::nullopt;
        }
        authority = authority.substr(0, colon);
    }
    // A host is never empty and never holds spaces or control characters.
    if (authority.empty() || std::any_of(authority.begin(), authority.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
        })) {
        return std::nullopt;
    }
    parts.host = authority;
    if (pathStart != std::string::npos) {
        std::string rest = url.substr(pathStart);
        // The fragment is dropped before the query is split, so "/a?b=1#c" gives path "/a" and
        // query "b=1".
        if (const auto hash = rest.find('#'); hash != std::string::npos) {
            rest = rest.substr(0, hash);
        }
        const auto q = rest.find('?');
        parts.path = rest.substr(0, q);
        if (q != std::string::npos) {
            parts.query = rest.substr(q + 1);
        }
    }
    return parts;
}

}  // namespace platform
