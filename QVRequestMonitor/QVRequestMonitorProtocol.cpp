/*
 * Decides which requests the monitor captures, forwards each captured request through a shared
 * session so that it is still sent, and turns its outcome into an attribute map for the uploader.
 * The path table sits behind a mutex as an immutable shared_ptr, so readers copy the pointer and
 * never see a half-changed table. start() registers a factory with the platform's URL loader,
 * which asks canInitWithRequest about each request and creates one instance per captured request.
 * The forwarded copy carries kHandledMarker, so it is not captured again.
 */
#include "QVRequestMonitor/QVRequestMonitorProtocol.h"

#include <functional>
#include <utility>

#include "Platform/Console.h"
#include "Platform/Services.h"
#include "QVRequestMonitor/QVRequestMonitorSerialization.h"
#include "QVRequestMonitor/QVRequestMonitorUploader.h"
#include "QVRequestMonitor/SharedStateReset.h"

namespace qvmonitor {

namespace {

// Offers every request of the process to the capture decision and creates one capturing instance
// per captured request.
class ProtocolRegistration final : public platform::UrlProtocolFactory {
  public:
    bool canHandle(const platform::UrlRequest& request) const override {
        return QVRequestMonitorProtocol::canInitWithRequest(request);
    }

    std::shared_ptr<platform::UrlProtocol> create(platform::UrlRequest& request,
                                                  std::shared_ptr<platform::UrlLoadingClient> client,
                                                  std::shared_ptr<platform::Executor> deliverOn) override {
        if (!client || !deliverOn) {
            return nullptr;  // nowhere to deliver: the loader sends the request itself
        }
        return std::make_shared<QVRequestMonitorProtocol>(std::move(request), std::move(client),
                                                          std::move(deliverOn));
    }
};

struct TableState {
    std::mutex mutex;
    // Starts empty, so no request is captured until a table is installed.
    std::shared_ptr<const MonitoredRequestTable> table = std::make_shared<const MonitoredRequestTable>();
};

TableState& tableState() {
    static TableState state;
    return state;
}

// Installs the table at once, so that every request started after the call is decided against it;
// the previous table is released in a later main-queue turn (readers on other threads may still
// hold it, and it must not be freed under the lock).
void installTable(const std::function<std::shared_ptr<const MonitoredRequestTable>(
                      const std::shared_ptr<const MonitoredRequestTable>&)>& next) {
    // Registering here as well means a table set through this path alone is still cleared by a
    // reset.
    registerSharedStateReset();
    auto& state = tableState();
    std::shared_ptr<const MonitoredRequestTable> previous;
    {
        std::lock_guard lock(state.mutex);
        auto table = next(state.table);
        // next runs under the lock, so a merge reads exactly the table it replaces and no
        // concurrent change is lost.
        previous = std::exchange(state.table, std::move(table));
    }
    const auto& main = platform::services().mainQueue;
    if (main) {
        // The empty task exists only to own `previous`. With no main queue, the old table is
        // released here on return.
        main->async([previous = std::move(previous)] {});
    }
}

struct Registration {
    std::mutex mutex;
    std::shared_ptr<ProtocolRegistration> factory = std::make_shared<ProtocolRegistration>();
    // Held weakly: the monitor does not keep the loader alive, and a destroyed loader reads as not
    // registered.
    std::weak_ptr<platform::UrlLoader> loader;  // the service the monitor is registered with
};

Registration& registration() {
    static Registration state;
    return state;
}

struct DemuxSlot {
    std::mutex mutex;
    std::shared_ptr<MonitorSessionDemux> demux;
};

DemuxSlot& demuxSlot() {
    static DemuxSlot slot;
    return slot;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Bounds for the second byte per lead: after E0 it must be at least A0 (no overlong
        // three-byte forms), after ED at most 9F (no surrogates), after F0 at least 90 (no
        // overlong four-byte forms), and after F4 at most 8F (nothing above U+10FFFF).
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        } else {
            // Leads C0 and C1 could only start overlong forms, F5 and above would exceed the
            // range, and a stray continuation byte used as a lead also falls here.
            return false;
        }
        // Checks that the bytes are present before any are read; written as size - i so the
        // comparison cannot overflow.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// `text` without a UTF-8 character that is cut off at its end (its lead byte announces more
// continuation bytes than follow).
std::string withoutCutCharacter(const std::string& text) {
    std::size_t start = text.size();
    // Walks back over up to four bytes to the last byte that is not a continuation byte, which is
    // the start of the final character. Example: a text ending in E4 B8 finds E4 two bytes back;
    // its length is 3 but only 2 bytes are there, so those two bytes are cut.
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            start = text.size() - back;
            break;
        }
    }
    // No start byte among the last four bytes, or an empty text: the text is returned unchanged
    // and isValidUtf8 judges it later.
    if (start == text.size()) {
        return text;
    }
    const auto lead = static_cast<unsigned char>(text[start]);
    // The length comes from the lead's high bits; an ASCII byte gives 1 and keeps the text.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.size() - start < length ? text.substr(0, start) : text;
}

bool isUrlLoadingError(const std::optional<platform::UrlError>& error, int code) {
    return error && error->domain == platform::url_error::kDomain && error->code == code;
}

}  // namespace

void QVRequestMonitorProtocol::setTargetRequests(MonitoredRequestTable table) {
    auto replacement = std::make_shared<const MonitoredRequestTable>(std::move(table));
    // Capturing by reference works because installTable calls next before it returns.
    installTable([&](const auto&) { return replacement; });
}

void QVRequestMonitorProtocol::addTargetRequests(MonitoredRequestTable entries) {
    // Merged under the lock, so that two changes in a row both take effect.
    installTable([&](const std::shared_ptr<const MonitoredRequestTable>& current) {
        // Copy-on-write: the current table is never changed in place, since readers may still hold
        // it. An added entry overwrites the name already stored for the same path.
        auto merged = std::make_shared<MonitoredRequestTable>(*current);
        for (auto& [path, name] : entries) {
            (*merged)[path] = std::move(name);
        }
        return std::shared_ptr<const MonitoredRequestTable>(std::move(merged));
    });
}

std::shared_ptr<const MonitoredRequestTable> QVRequestMonitorProtocol::targetRequests() {
    auto& state = tableState();
    std::lock_guard lock(state.mutex);
    return state.table;
}

bool QVRequestMonitorProtocol::start() {
    // Stored events from earlier runs are handed to the uploader before the loader check, so they
    // are sent even when capture cannot start.
    QVRequestMonitorUploader::shared()->handleLocalPendingTasks();
    const auto loader = platform::services().urlLoader;
    if (!loader) {
        platform::print("QVRequestMonitor cannot start: no URL-loading service is installed.");
        return false;
    }
    auto& state = registration();
    std::lock_guard lock(state.mutex);
    const auto current = state.loader.lock();
    // Starting again with the same loader does nothing. A different loader gets the factory moved
    // over: unregistered from the old one, registered with the new one.
    if (current == loader) {
        return true;
    }
    if (current) {
        current->unregisterProtocol(state.factory);
    }
    loader->registerProtocol(state.factory);
    state.loader = loader;
    return true;
}

bool QVRequestMonitorProtocol::isRegistered() {
    const auto loader = platform::services().urlLoader;
    auto& state = registration();
    std::lock_guard lock(state.mutex);
    // True only for the loader currently installed in services; a registration with a loader that
    // has since been replaced counts as not started.
    return loader && state.loader.lock() == loader;
}

std::shared_ptr<MonitorSessionDemux> QVRequestMonitorProtocol::sharedDemux() {
    auto& slot = demuxSlot();
    std::lock_guard lock(slot.mutex);
    // Created on first use and kept until resetShared moves it out.
    if (!slot.demux) {
        slot.demux = std::make_shared<MonitorSessionDemux>();
    }
    return slot.demux;
}

bool QVRequestMonitorProtocol::canInitWithRequest(const platform::UrlRequest& request) {
    // The forwarded copy carries this marker; without this check the monitor would capture its own
    // forwarded request again and again.
    if (request.properties.contains(kHandledMarker)) {
        return false;
    }
    const auto parts = platform::parseUrl(request.url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
        return false;
    }
    // Matching is on the exact URL path, so the host and the query do not matter. The table
    // pointer is copied under the lock and read outside it.
    return targetRequests()->contains(parts->path);
}

// Unregisters first so no new instances are created, then empties the table. The demux is moved
// out under its lock and released when `demux` goes out of scope, outside the lock.
void QVRequestMonitorProtocol::resetShared() {
    {
        auto& state = registration();
        std::lock_guard lock(state.mutex);
        if (const auto loader = state.loader.lock()) {
            loader->unregisterProtocol(state.factory);
        }
        state.loader.reset();
    }
    installTable([](const auto&) { return std::make_shared<const MonitoredRequestTable>(); });
    std::shared_ptr<MonitorSessionDemux> demux;
    {
        auto& slot = demuxSlot();
        std::lock_guard lock(slot.mutex);
        demux = std::move(slot.demux);
    }
}

QVRequestMonitorProtocol::QVRequestMonitorProtocol(platform::UrlRequest request,
                                                   std::shared_ptr<platform::UrlLoadingClient> client,
                                                   std::shared_ptr<platform::Executor> clientThread)
    : clientThread_(std::move(clientThread)), request_(std::move(request)), client_(std::move(client)) {
    // api_ stays empty if the table changed after canInitWithRequest and the path is no longer in
    // it.
    if (const auto parts = platform::parseUrl(request_.url)) {
        const auto table = targetRequests();
        if (const auto it = table->find(parts->path); it != table->end()) {
            api_ = it->second;
        }
    }
    // The wall-clock start is reported, and the monotonic start measures the elapsed time; without
    // a clock both keep their defaults.
    if (const auto& clock = platform::services().clock) {
        startTime_ = clock->millisecondsSince1970();
        started_ = clock->monotonicNow();
    }
    uploader_ = QVRequestMonitorUploader::shared();
}

QVRequestMonitorProtocol::~QVRequestMonitorProtocol() = default;

void QVRequestMonitorProtocol::startLoading() {
    // The forwarded copy takes the body: only the address is read here afterwards, and a photo
    // upload must not be held twice.
    std::string body = std::move(request_.body);
    // Clearing after the move leaves request_ with a defined empty body.
    request_.body.clear();
    platform::UrlRequest copy = request_;
    copy.body = std::move(body);
    copy.properties[kHandledMarker] = "true";
    auto task = sharedDemux()->dataTaskWithRequest(std::move(copy), shared_from_this(), clientThread_);
    if (!task) {
        // A request that could not be forwarded still completes, on the client's executor, with an
        // unknown URL-loading error, so both the requester and the uploader hear of it.
        clientThread_->async([self = shared_from_this()] {
            self->didCompleteWithError(
                platform::UrlError{platform::url_error::kUnknown, "The request could not be forwarded."});
        });
        return;
    }
    std::lock_guard lock(taskMutex_);
    // completed_ is set under the same mutex by didCompleteWithError, which may already have run
    // on another thread before this point.
    if (!completed_) {
        task_ = std::move(task);
    }
    // A task that completed already is released with `task` after the lock.
}

void QVRequestMonitorProtocol::stopLoading() {
    platform::UrlTaskHandle running;
    {
        std::lock_guard lock(taskMutex_);
        if (!completed_) {
            // The handle is copied under the lock and cancelled outside it, so a cancellation that
            // calls back at once can take taskMutex_ in didCompleteWithError.
            running = task_;
        }
    }
    if (running) {
        running->cancel();
    }
}

void QVRequestMonitorProtocol::didReceiveResponse(const platform::UrlResponse& response) {
    response_ = response;
    // Only a response outside 2xx saves its body, which later becomes the failure message.
    if (response.statusCode < 200 || response.statusCode >= 300) {
        isNeedSaveResponssData_ = true;
    }
    if (client_) {
        client_->didReceiveResponse(response);
    }
}

void QVRequestMonitorProtocol::didReceiveData(std::string chunk) {
    if (isNeedSaveResponssData_) {
        body_ += chunk;
        if (body_.size() > kSavedBodyLimit) {
            isNeedSaveResponssData_ = false;  // the chunk that crossed the limit stays whole
        }
    }
    if (client_) {
        client_->didReceiveData(std::move(chunk));
    }
}

void QVRequestMonitorProtocol::didCompleteWithError(const std::optional<platform::UrlError>& error) {
    platform::UrlTaskHandle finishedTask;
    {
        std::lock_guard lock(taskMutex_);
        // From here on, startLoading stores no late task and stopLoading cancels nothing.
        completed_ = true;
        finishedTask = std::move(task_);
    }
    if (const auto& clock = platform::services().clock) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonicNow() - started_);
        // A negative elapsed time is clamped to 0. The value is a duration: a request that took
        // 350 ms yields 350.
        responseTime_ = elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(elapsed.count());
    }

    // The requester hears of the end, except of a cancellation: that one it started itself, and the
    // loader reports it.
    if (auto client = std::move(client_)) {
        if (!isUrlLoadingError(error, platform::url_error::kCancelled)) {
            client->didFinish(error);
        }
    }

    auto attributes = attributesForCompletion(error);
    // The uploader is held weakly; once a reset drops it, requests that are still running report
    // nowhere.
    if (auto uploader = uploader_.lock()) {
        uploader->uploadWithAttributes(attributes);
    }
}

nlohmann::json QVRequestMonitorProtocol::attributesForCompletion(
    const std::optional<platform::UrlError>& error) const {
    // Example: a 404 response gives result "Failed" and a trace with httpCode "404", the request
    // URL and, when set, the user id.
    nlohmann::json attributes = {{"api", api_}, {"responseTime", responseTime_}, {"startTime", startTime_}};
    auto trace = nlohmann::json::object();
    if (response_) {
        const int status = response_->statusCode;
        if (status >= 200 && status < 300) {
            attributes["result"] = "Succeed";
            attributes["httpCode"] = std::to_string(status);
        } else {
            attributes["result"] = "Failed";
            // The saved chunks may end inside a character: the message ends before it.
            if (const auto text = withoutCutCharacter(body_); isValidUtf8(text)) {
                trace["failMessage"] = text;
            }
            trace["httpCode"] = std::to_string(status);
            if (const auto serviceStatus = response_->headers.value("api-monitor-service-status");
                serviceStatus && !serviceStatus->empty()) {
                trace["service_status"] = *serviceStatus;
            }
            if (!request_.url.empty()) {
                trace["ip"] = response_->remoteAddressAndPort;
            }
        }
    } else if (error && error->domain == platform::url_error::kDomain) {
        switch (error->code) {
            // Offline, unsupported and cancelled requests count as "Succeed", with the error code
            // kept in the trace, so they are not reported as failures.
            case platform::url_error::kNotConnectedToInternet:
            case platform::url_error::kUnsupportedURL:
            case platform::url_error::kCancelled:
                attributes["result"] = "Succeed";
                trace["ios_url_domain_error_code"] = std::to_string(error->code);
                break;
            case platform::url_error::kTimedOut:
                attributes["result"] = "Timeout";
                break;
            default:
                attributes["result"] = "Failed";
                trace["ios_url_domain_error_code"] = std::to_string(error->code);
                break;
        }
    }
    // Without a response and without a URL-loading error no "result" is set: the uploader rejects it.
    if (!trace.empty()) {
        // The request URL and user id are added only when a trace exists; a 2xx success or a
        // time-out carries no trace at all.
        trace["request"] = request_.url;
        if (const auto userid = QVRequestMonitorSerialization::shared().userid()) {
            trace["id"] = *userid;
        }
        attributes["trace"] = std::move(trace);
    }
    return attributes;
}

}  // namespace qvmonitor
