/*
 * Runs HTTP(S) loads on one background thread that drives a curl multi handle, and hands each
 * load's response, body chunks and finish to the requester through the executor named for that
 * load. startTransport checks the address first. Engine::start then builds a Transfer (easy
 * handle, header list, request body) on the caller's thread and posts it as a command. The engine
 * thread applies commands, runs curl, and its header and write callbacks turn curl's output into
 * posted deliveries. One Delivery gate is shared by each Transfer, the requester's Task and every
 * queued delivery, so closing it silences what is still queued. Removal and shutdown also travel
 * through the command list, because only the engine thread touches the multi handle and the
 * transfer map.
 */
#include "Platform/posix/CurlUrlLoader.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/UrlDeliveryGate.h"

namespace platform::posix {

namespace {

UrlError makeError(int code, std::string description) {
    return UrlError{code, std::move(description), url_error::kDomain};
}

UrlError cancelledError() {
    return makeError(url_error::kCancelled, "cancelled");
}

// Different lengths are unequal without comparing any bytes. Each byte is lowercased as unsigned
// char, so bytes above 127 never reach tolower as negative values. For example, "HTTPS" and
// "https" are equal.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns a view into the caller's buffer, so it lives only as long as that buffer. Empty or
// all-blank input gives an empty view; " a b\r\n" gives "a b".
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A load's delivery gate, and whether the engine still holds its transfer.
class Delivery : public UrlDeliveryGate {
  public:
    using UrlDeliveryGate::UrlDeliveryGate;

    // Set by the engine once it no longer holds the transfer.
    std::atomic<bool> transferEnded{false};
};

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One transfer, owned by the engine thread once added.
struct Transfer {
    // Key in the engine's map and in remove commands. It comes from nextId_, which starts at 1, so
    // 0 stays free for tasks that never started a transfer.
    std::uint64_t id = 0;
    UrlRequest request;  // keeps the body alive: curl sends it from here without copying
    std::shared_ptr<Delivery> delivery;
    std::shared_ptr<Executor> deliverOn;
    // The declaration order is what makes this hold: members are destroyed in reverse order, so
    // `easy` is cleaned up before the list it points at.
    std::unique_ptr<curl_slist, HeaderListDeleter> headerList;  // outlives `easy`, which points at it
    std::unique_ptr<CURL, EasyDeleter> easy;
    // Emptied at each status line and at the end of each 1xx block, then moved out when the
    // response is delivered.
    HttpHeaders blockHeaders;  // the header block being received
    // Set by the first delivery so the response goes out once; the header callback ignores every
    // line after that point.
    bool responseDelivered = false;
    // curl writes its own failure text here; finishCompleted passes it to errorFor as the detail.
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

// Delivery is always posted, never run inline on the engine thread.
void deliverAsync(Transfer& transfer, Task task) {
    try {
        transfer.deliverOn->async(std::move(task));
    } catch (...) {
        // An executor that cannot take work any more: the requester is gone with it.
        transfer.delivery->close();
    }
}

// Each field converts curl's microsecond counter to seconds, so 250000 becomes 0.25. A failed
// getinfo leaves the counter at 0.
TransferTiming timingOf(CURL* easy) {
    const auto seconds = [easy](CURLINFO info) {
        curl_off_t micros = 0;
        curl_easy_getinfo(easy, info, &micros);
        return static_cast<double>(micros) / 1e6;
    };
    TransferTiming timing;
    timing.nameLookupSeconds = seconds(CURLINFO_NAMELOOKUP_TIME_T);
    timing.connectSeconds = seconds(CURLINFO_CONNECT_TIME_T);
    timing.tlsSeconds = seconds(CURLINFO_APPCONNECT_TIME_T);
    timing.firstByteSeconds = seconds(CURLINFO_STARTTRANSFER_TIME_T);
    // The response is handed over when its header block is complete, before the body: the total is
    // the time taken so far, which curl updates less often than the first-byte mark.
    timing.totalSeconds = std::max(seconds(CURLINFO_TOTAL_TIME_T), timing.firstByteSeconds);
    return timing;
}

std::string remoteAddressOf(CURL* easy) {
    char* ip = nullptr;
    long port = 0;
    if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || ip == nullptr || *ip == '\0' ||
        curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port) != CURLE_OK) {
        return {};
    }
    const std::string address(ip);
    const bool ipv6 = address.find(':') != std::string::npos;
    return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// Hands the final response to the requester once, when its header block is complete (or, for a
// response without one, when the first byte of the body or the end arrives).
void deliverResponse(Transfer& transfer) {
    if (transfer.responseDelivered) {
        return;
    }
    transfer.responseDelivered = true;
    CURL* easy = transfer.easy.get();
    long status = 0;
    // The status of the last status line curl has parsed, which is the final block's status once
    // interim blocks have been skipped.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    UrlResponse response;
    response.statusCode = static_cast<int>(status);
    response.url = transfer.request.url;
    // Moved rather than copied; any later header lines are dropped anyway, because
    // responseDelivered is already set.
    response.headers = std::move(transfer.blockHeaders);
    response.remoteAddressAndPort = remoteAddressOf(easy);
    response.timing = timingOf(easy);
    // The lambda holds its own reference to the gate, so the gate outlives the Transfer. client()
    // gives nothing once the gate is closed, and nothing is delivered then.
    deliverAsync(transfer, [delivery = transfer.delivery, response = std::move(response)] {
        if (auto client = delivery->client()) {
            client->didReceiveResponse(response);
        }
    });
}

// curl hands each header line here, status lines and the blank line ending each block included.
// Interim blocks (1xx) are dropped; lines after the final block (trailers) are ignored.
size_t onHeaderLine(char* buffer, size_t size, size_t count, void* userdata) {
    // userdata is the Transfer registered through CURLOPT_HEADERDATA in Engine::start. It lives in
    // the engine's map while curl runs.
    auto& transfer = *static_cast<Transfer*>(userdata);
    const size_t length = size * count;
    // The full length is still returned, because any other count makes curl abort the transfer.
    if (transfer.responseDelivered) {
        return length;
    }
    try {
        std::string_view line(buffer, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        // A blank line ends a block, and curl's current status decides what happens. After
        // "HTTP/1.1 100 Continue" and its blank line, the headers are reset and the code waits for
        // the next block. After a 200 block, the response is delivered.
        if (line.empty()) {
            long status = 0;
            curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
            if (status >= 100 && status < 200) {
                transfer.blockHeaders = HttpHeaders{};
            } else {
                deliverResponse(transfer);
            }
        } else if (line.starts_with("HTTP/")) {
            transfer.blockHeaders = HttpHeaders{};  // a new block begins with its status line
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            transfer.blockHeaders.add(std::string(line.substr(0, colon)),
                                      std::string(trimmed(line.substr(colon + 1))));
        }
        return length;
    } catch (...) {
        return 0;  // aborts the transfer
    }
}

// Delivers the response first, for responses whose header block never ended with a blank line.
// Each chunk is copied into a string, because curl reuses its buffer after the callback returns.
size_t onBodyData(char* data, size_t size, size_t count, void* userdata) {
    auto& transfer = *static_cast<Transfer*>(userdata);
    const size_t length = size * count;
    try {
        deliverResponse(transfer);
        // Zero-length calls deliver the response but post no data.
        if (length > 0) {
            deliverAsync(transfer,
                         [delivery = transfer.delivery, chunk = std::string(data, length)]() mutable {
                             if (auto client = delivery->client()) {
                                 client->didReceiveData(std::move(chunk));
                             }
                         });
        }
        return length;
    } catch (...) {
        // Returning CURL_WRITEFUNC_ERROR makes curl fail the transfer with a write error.
        return CURL_WRITEFUNC_ERROR;
    }
}

// The scheme an address names ("mailto" in "mailto:someone"), empty when it names none.
std::string_view schemeOf(std::string_view url) {
    const auto colon = url.find(':');
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (colon == std::string_view::npos || colon == 0 || !isLetter(url[0])) {
        return {};
    }
    const auto scheme = url.substr(0, colon);
    const bool valid = std::all_of(scheme.begin(), scheme.end(), [&](char c) {
        return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
    return valid ? scheme : std::string_view{};
}

// Addresses this transport never sends: another scheme is unsupported, anything else that is not
// a whole http(s) address is bad.
std::optional<UrlError> checkAddress(const std::string& url) {
    const auto scheme = schemeOf(url);
    if (!scheme.empty() && !equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https")) {
        return makeError(url_error::kUnsupportedURL, "unsupported URL");
    }
    if (scheme.empty() || !parseUrl(url)) {
        return makeError(url_error::kBadURL, "bad URL");
    }
    return std::nullopt;
}

// Runs curl's process-wide setup exactly once, however many loaders are built and from whatever
// threads.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The listed curl codes map to fixed URL errors. Any other code becomes kUnknown, described by
// `detail` (the transfer's error buffer), or by curl's generic text for that code when `detail` is
// empty.
UrlError CurlUrlLoader::errorFor(int curlCode, const std::string& detail) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT:
            return makeError(url_error::kTimedOut, "The request timed out.");
        case CURLE_COULDNT_CONNECT:
            return makeError(url_error::kCannotConnectToHost, "Could not connect to the server.");
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return makeError(url_error::kCannotFindHost,
                             "A server with the specified hostname could not be found.");
        case CURLE_UNSUPPORTED_PROTOCOL:
            return makeError(url_error::kUnsupportedURL, "unsupported URL");
        case CURLE_URL_MALFORMAT:
            return makeError(url_error::kBadURL, "bad URL");
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return makeError(url_error::kNetworkConnectionLost, "The network connection was lost.");
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return makeError(
                url_error::kSecureConnectionFailed,
                "An SSL error has occurred and a secure connection to the server cannot be made.");
        case CURLE_TOO_MANY_REDIRECTS:
            return makeError(url_error::kHTTPTooManyRedirects, "too many HTTP redirects");
        case CURLE_WEIRD_SERVER_REPLY:
            return makeError(url_error::kBadServerResponse, "bad server response");
        case CURLE_BAD_CONTENT_ENCODING:
            return makeError(url_error::kCannotDecodeContentData, "cannot decode raw data");
        case CURLE_FILESIZE_EXCEEDED:
            return makeError(url_error::kDataLengthExceedsMaximum, "resource exceeds maximum size");
        case CURLE_ABORTED_BY_CALLBACK:
            return cancelledError();
        default:
            return makeError(
                url_error::kUnknown,
                detail.empty() ? std::string(curl_easy_strerror(static_cast<CURLcode>(curlCode))) : detail);
    }
}

// Owns the curl multi handle and the thread that drives it. Other threads talk to it only through
// the command list, then wake it with curl_multi_wakeup.
class CurlUrlLoader::Engine : public std::enable_shared_from_this<Engine> {
  public:
    class Task;

    // The constructor is private, so every engine is built here with its thread already running.
    // The thread holds a shared_ptr copy, so the engine survives until run() returns.
    static std::shared_ptr<Engine> create() {
        auto engine = std::shared_ptr<Engine>(new Engine());
        // The thread keeps the engine alive until it has cleaned up.
        engine->thread_ = std::thread([self = engine] { self->run(); });
        return engine;
    }

    // Runs when the last owner lets go, which can be the engine thread's own copy after run() has
    // closed every delivery.
    ~Engine() { curl_multi_cleanup(multi_); }

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    UrlTaskHandle start(UrlRequest request, std::shared_ptr<Delivery> delivery,
                        std::shared_ptr<Executor> deliverOn);
    // A command with no transfer is a removal; the engine thread applies it on its next pass.
    void remove(std::uint64_t id) { post(Command{id, nullptr}); }
    void shutdown();

  private:
    struct Command {
        std::uint64_t id = 0;
        // Owns the new Transfer until the engine thread moves it into transfers_.
        std::unique_ptr<Transfer> add;  // null: remove the transfer `id`
    };

    Engine() : multi_(curl_multi_init()) {}

    void post(Command command);
    void run();
    void apply(Command& command);
    void finishCompleted();
    void drop(Transfer& transfer);

    CURLM* multi_;
    std::atomic<std::uint64_t> nextId_{1};
    // Guards commands_ and stopping_, the only state other threads share with the engine thread.
    std::mutex mutex_;
    std::vector<Command> commands_;
    // Once true, post closes and discards new work and run leaves its loop; it is never reset.
    bool stopping_ = false;
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;  // engine thread only
    std::thread thread_;
};

// The requester's handle on a load. Dropping it silences the load and removes the transfer;
// cancel() finishes the load with kCancelled.
class CurlUrlLoader::Engine::Task final : public UrlTask {
  public:
    // The engine is held weakly, so a handle that outlives the loader never keeps the engine
    // alive; lock() simply fails then.
    Task(std::weak_ptr<Engine> engine, std::uint64_t id, std::shared_ptr<Delivery> delivery,
         std::shared_ptr<Executor> deliverOn)
        : engine_(std::move(engine)),
          id_(id),
          delivery_(std::move(delivery)),
          deliverOn_(std::move(deliverOn)) {}

    // Closes the gate before removing, so nothing already queued reaches the requester after the
    // handle is gone.
    ~Task() override {
        delivery_->close();
        removeTransfer();
    }

    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    void cancel() override {
        // A cancelled finish is posted only when beginCancel returns true. If the executor refuses
        // the work, the gate is closed instead. The transfer is removed either way.
        if (delivery_->beginCancel()) {
            try {
                deliverOn_->async([delivery = delivery_] {
                    if (auto client = delivery->finishCancelled()) {
                        client->didFinish(cancelledError());
                    }
                });
            } catch (...) {
                delivery_->close();
            }
        }
        removeTransfer();
    }

  private:
    void removeTransfer() {
        // No command is needed when there never was a transfer (id 0), or when the engine has
        // already taken it off. transferEnded is atomic because the engine thread sets it while
        // this thread reads it.
        if (id_ == 0 || delivery_->transferEnded) {
            return;
        }
        if (auto engine = engine_.lock()) {
            engine->remove(id_);
        }
    }

    std::weak_ptr<Engine> engine_;
    std::uint64_t id_;  // 0 when no transfer was started
    std::shared_ptr<Delivery> delivery_;
    std::shared_ptr<Executor> deliverOn_;
};

UrlTaskHandle CurlUrlLoader::Engine::start(UrlRequest request, std::shared_ptr<Delivery> delivery,
                                           std::shared_ptr<Executor> deliverOn) {
    // Built on the caller's thread; curl is set up here before the engine thread can see the
    // transfer.
    auto transfer = std::make_unique<Transfer>();
    // The atomic fetch-add keeps ids unique across concurrent callers.
    transfer->id = nextId_++;
    transfer->request = std::move(request);
    transfer->delivery = delivery;
    transfer->deliverOn = deliverOn;
    transfer->easy.reset(curl_easy_init());

    // Posts the failure as the load's finish and returns a task with id 0, so dropping or
    // cancelling it sends no remove command.
    const auto failEarly = [&](UrlError error) -> UrlTaskHandle {
        deliverOn->async([delivery, error = std::move(error)] {
            if (auto client = delivery->finish()) {
                client->didFinish(error);
            }
        });
        return std::make_shared<Task>(std::weak_ptr<Engine>{}, 0, delivery, deliverOn);
    };
    if (!transfer->easy) {
        return failEarly(makeError(url_error::kUnknown, "The HTTP engine could not start a transfer."));
    }

    CURL* easy = transfer->easy.get();
    const UrlRequest& req = transfer->request;
    if (curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str()) != CURLE_OK) {
        return failEarly(makeError(url_error::kBadURL, "bad URL"));
    }
    // Redirects are not followed, so a 3xx reaches the requester as the response.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals, since transfers run on a thread other than the caller's.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy's CONNECT reply headers are not passed to onHeaderLine, so the first block it sees
    // comes from the server.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // A negative timeout is clamped to 0, which curl takes as no timeout at all.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(req.timeout.count(), 0)));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    // Lets finishCompleted get the Transfer back from the easy handle that curl reports as done.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBodyData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());

    // Examples: an empty method becomes GET. "DELETE" with no body uses a custom request. "PATCH"
    // with a body sends the body and names PATCH. "POST" sends a body even when it is empty, with
    // size 0.
    const std::string method = req.method.empty() ? std::string("GET") : req.method;
    const bool sendsBody = method != "HEAD" && (method == "POST" || method == "PUT" || !req.body.empty());
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        // The size is set explicitly, so curl does not look for a terminating zero in the body.
        // The data points into transfer->request, which lives as long as the Transfer.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
        if (method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // The request's own fields, in order; then the blank entries that keep curl from adding its
    // defaults (an empty "Name:" removes curl's field of that name).
    curl_slist* list = nullptr;
    // The list is replaced only on success, so after a failed append the entries built so far stay
    // in `list` and are freed through headerList.
    const auto append = [&list](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list, line.c_str())) {
            list = grown;
            return true;
        }
        return false;
    };
    // Because of &&, once one append fails, every later append is skipped.
    bool listComplete = true;
    for (const auto& [name, value] : req.headers.fields()) {
        // "Name;" is curl's way of sending a field with an empty value.
        listComplete = listComplete && append(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!req.headers.value("Expect")) {
        listComplete = listComplete && append("Expect:");
    }
    if (!req.headers.value("Accept")) {
        listComplete = listComplete && append("Accept:");
    }
    if (sendsBody && !req.headers.value("Content-Type")) {
        listComplete = listComplete && append("Content-Type:");
    }
    // The Transfer takes the list before the check, so a partial list is freed with it when the
    // start fails.
    transfer->headerList.reset(list);
    if (!listComplete) {
        return failEarly(makeError(url_error::kUnknown, "out of memory"));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    const auto id = transfer->id;
    // The id is read first because `transfer` is moved away here; from now on only the engine
    // thread touches the Transfer.
    post(Command{id, std::move(transfer)});
    return std::make_shared<Task>(weak_from_this(), id, std::move(delivery), std::move(deliverOn));
}

// curl_multi_wakeup runs outside the lock and interrupts the engine's poll. While stopping, a new
// transfer's gate is closed, and both adds and removes are dropped.
void CurlUrlLoader::Engine::post(Command command) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            if (command.add) {
                command.add->delivery->close();
            }
            return;
        }
        commands_.push_back(std::move(command));
    }
    curl_multi_wakeup(multi_);
}

// Only the first call does anything. Joining waits until run() has closed every delivery, so
// nothing arrives after the loader is gone.
void CurlUrlLoader::Engine::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (std::this_thread::get_id() == thread_.get_id()) {
        // The last owner went away on the engine's own thread (a client released there held the
        // loader); the thread finishes on its own and keeps the engine until then.
        thread_.detach();
    } else if (thread_.joinable()) {
        thread_.join();
    }
}

// Each pass swaps the pending commands out under the lock, applies them, lets curl work, finishes
// completed transfers, and then sleeps in curl_multi_poll. The sleep lasts up to 1000 ms, or until
// post or shutdown wakes it.
void CurlUrlLoader::Engine::run() {
    std::vector<Command> commands;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
            commands.swap(commands_);
        }
        for (auto& command : commands) {
            apply(command);
        }
        // Cleared so the next swap hands an empty vector to commands_.
        commands.clear();

        int running = 0;
        curl_multi_perform(multi_, &running);
        finishCompleted();
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }

    // Stopping: nothing in flight or still queued is delivered.
    {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
    }
    for (auto& command : commands) {
        if (command.add) {
            command.add->delivery->close();
        }
    }
    // Each gate is closed first, so nothing is delivered while transfers are taken off the wire.
    for (auto& [id, transfer] : transfers_) {
        transfer->delivery->close();
        drop(*transfer);
    }
    transfers_.clear();
}

void CurlUrlLoader::Engine::apply(Command& command) {
    // If curl refuses the handle, transferEnded stops the Task from posting a remove, and the
    // failure is posted as the finish. The Transfer is freed when the command is destroyed.
    if (command.add) {
        Transfer& transfer = *command.add;
        const CURLMcode added = curl_multi_add_handle(multi_, transfer.easy.get());
        if (added != CURLM_OK) {
            transfer.delivery->transferEnded = true;
            auto error = makeError(url_error::kUnknown, curl_multi_strerror(added));
            deliverAsync(transfer, [delivery = transfer.delivery, error = std::move(error)] {
                if (auto client = delivery->finish()) {
                    client->didFinish(error);
                }
            });
            return;
        }
        // From here the map owns the Transfer. Its address, given to curl as PRIVATE and as
        // callback data, stays valid because the unique_ptr's target never moves.
        transfers_.emplace(transfer.id, std::move(command.add));
        return;
    }
    // A removal for an id no longer in the map, such as one that has already finished, does
    // nothing.
    if (const auto it = transfers_.find(command.id); it != transfers_.end()) {
        drop(*it->second);
        transfers_.erase(it);
    }
}

// Takes the transfer off the wire. Its delivery stays as it is: a dropped handle has closed it
// already, and a cancellation's finish is still on its way to the requester.
void CurlUrlLoader::Engine::drop(Transfer& transfer) {
    // Leaves erasing to the caller, which may still be iterating the map.
    curl_multi_remove_handle(multi_, transfer.easy.get());
    transfer.delivery->transferEnded = true;
}

// Reads every message curl has queued; only CURLMSG_DONE entries finish a transfer.
void CurlUrlLoader::Engine::finishCompleted() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode result = message->data.result;  // read before the handle is removed
        if (transfer == nullptr) {
            continue;
        }
        // The handle leaves the multi before the Transfer, and with it the easy handle, is
        // destroyed by the erase.
        curl_multi_remove_handle(multi_, transfer->easy.get());
        transfer->delivery->transferEnded = true;

        std::optional<UrlError> error;
        // On success the response is delivered here if no blank line or body byte has triggered it
        // yet, and the finish carries no error. On failure only the error is sent.
        if (result == CURLE_OK) {
            deliverResponse(*transfer);
        } else {
            error = errorFor(result, transfer->errorBuffer);
        }
        // Posted after every response and data delivery of this transfer.
        deliverAsync(*transfer, [delivery = transfer->delivery, error = std::move(error)] {
            if (auto client = delivery->finish()) {
                client->didFinish(error);
            }
        });
        // The id is read from the Transfer before the erase destroys it.
        transfers_.erase(transfer->id);
    }
}

CurlUrlLoader::CurlUrlLoader() {
    initialiseCurlOnce();
    engine_ = Engine::create();
}

// Stops and joins the engine thread (or detaches when called on it). Tasks still held see only an
// expired weak_ptr afterwards.
CurlUrlLoader::~CurlUrlLoader() {
    engine_->shutdown();
}

// There are three outcomes: with no executor, the load is silent; with a rejected address, an
// error finish is posted without the engine; otherwise the engine starts the transfer.
UrlTaskHandle CurlUrlLoader::startTransport(UrlRequest request, std::shared_ptr<UrlLoadingClient> client,
                                            std::shared_ptr<Executor> deliverOn) {
    auto delivery = std::make_shared<Delivery>(std::move(client));
    if (!deliverOn) {
        // Nowhere to deliver to: nothing is started.
        delivery->close();
        return std::make_shared<Engine::Task>(std::weak_ptr<Engine>{}, 0, std::move(delivery), nullptr);
    }
    // The engine never sees a rejected address; the error arrives on deliverOn as the load's
    // finish.
    if (auto problem = checkAddress(request.url)) {
        deliverOn->async([delivery, error = std::move(*problem)] {
            if (auto client = delivery->finish()) {
                client->didFinish(error);
            }
        });
        return std::make_shared<Engine::Task>(std::weak_ptr<Engine>{}, 0, std::move(delivery),
                                              std::move(deliverOn));
    }
    return engine_->start(std::move(request), std::move(delivery), std::move(deliverOn));
}

}  // namespace platform::posix
