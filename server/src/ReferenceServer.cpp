/*
 * Builds and runs the reference HTTP server. start() opens storage, the file store, the image
 * pipeline, the catalogue and task generation in a fixed order, then serves HTTP unless the role
 * is worker-only. Before any route runs, a pre-routing hook normalises Content-Type and checks
 * body framing. Router wraps every route with the operator checks, bounded body reading,
 * operator-set faults, exception capture and storage-failure answers. A maintenance thread purges
 * once at start and then hourly. stop() shuts the listener, the deadlines, the maintenance thread
 * and generation down in that order.
 */
#include "ReferenceServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <exception>
#include <iostream>
#include <limits>

#include "ConnectionDeadlines.h"
#include "HttpUtil.h"
#include "StorageFailures.h"

namespace refserver {

namespace {

// Repeats the 68-byte line and cuts the last copy short, so the body is exactly the requested
// size. For 150 bytes that is 68 + 68 + the first 14 bytes; for 0 bytes the body is empty.
std::string longFailureBody(std::size_t bytes) {
    static constexpr std::string_view kLine =
        "Internal Server Error: the operator switched this endpoint to fail.\n";
    std::string body;
    body.reserve(bytes);
    while (body.size() < bytes) {
        body.append(kLine.substr(0, std::min(kLine.size(), bytes - body.size())));
    }
    return body;
}

// ASCII case folding after a length check. The casts to unsigned char keep std::tolower defined
// for bytes above 127.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Refuses a request whose body is left unread: the answer says so and the connection closes after it,
// so the unread bytes are never taken for a next request.
void refuseUnread(httplib::Response& res, int status, const std::string& message) {
    sendError(res, status, message);
    res.set_header("Connection", "close");
}

// Returns nullopt when the header is absent and the maximum value as a marker for any text that is
// not a plain decimal number. "-5", "12abc", the empty string and values past 64 bits all give the
// marker, as does a header that literally spells the maximum. Only the first header value is
// parsed; prepareRequest refuses duplicates separately.
std::optional<std::uint64_t> contentLength(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) {
        return std::nullopt;
    }
    const std::string text = req.get_header_value("Content-Length");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return value;
}

// Runs before the library reads a body, on the library's own mutable request (only the header map is
// changed here). Keeps bodies raw (see kOriginalContentType) and checks the framing: a body is taken
// only by a POST route, which bounds it while reading; anything else with a body is refused unread.
httplib::Server::HandlerResponse prepareRequest(const httplib::Request& req, httplib::Response& res,
                                                const std::vector<std::regex>& postRoutes,
                                                ConnectionDeadlines& deadlines) {
    auto& request = const_cast<httplib::Request&>(req);
    // Drops any client-sent header of that name first, so only the value moved from Content-Type
    // can appear under it.
    request.headers.erase(kOriginalContentType);
    const auto found = request.headers.find("Content-Type");
    if (found != request.headers.end()) {
        std::string value = found->second;
        // Headers form a multimap: erase removes every Content-Type, but only the first one found
        // is moved.
        request.headers.erase("Content-Type");
        request.headers.emplace(kOriginalContentType, std::move(value));
    }

    const bool framed = req.has_header("Transfer-Encoding");
    // The single accepted form is one Transfer-Encoding header whose whole value is "chunked" in
    // any case, with no Content-Length. A value such as "gzip, chunked" is refused.
    if (framed &&
        (!equalsIgnoringCase(req.get_header_value("Transfer-Encoding"), "chunked") ||
         req.get_header_value_count("Transfer-Encoding") != 1 || req.has_header("Content-Length"))) {
        refuseUnread(res, 400, "only \"Transfer-Encoding: chunked\" is understood, and never with a length");
        return httplib::Server::HandlerResponse::Handled;
    }
    const auto length = contentLength(req);
    if (length == std::numeric_limits<std::uint64_t>::max() ||
        req.get_header_value_count("Content-Length") > 1) {
        refuseUnread(res, 400, "the Content-Length header is not a number");
        return httplib::Server::HandlerResponse::Handled;
    }
    // "Content-Length: 0" counts as having no body; a chunked request counts as having one even if
    // it turns out empty.
    const bool hasBody = framed || length.value_or(0) > 0;
    // A body deadline is set only for a POST with a body, because any other request with a body is
    // refused below without being read.
    deadlines.headersRead(req, hasBody && req.method == "POST");
    if (!hasBody) {
        // Without either header the library would read until the client closes.
        if (!length) {
            request.headers.emplace("Content-Length", "0");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }
    // A body sent with a GET or DELETE is refused unread, and the connection closes.
    if (req.method != "POST") {
        refuseUnread(res, 413, "this endpoint takes no request body");
        return httplib::Server::HandlerResponse::Handled;
    }
    // The path must fully match one of the patterns Router::add recorded for POST routes. An
    // unknown path is answered here, before the library would read its body.
    const bool routed = std::any_of(postRoutes.begin(), postRoutes.end(), [&](const std::regex& route) {
        return std::regex_match(req.path, route);
    });
    if (!routed) {
        refuseUnread(res, 404, "no such endpoint");
        return httplib::Server::HandlerResponse::Handled;
    }
    // The library now routes the request, and the POST handler reads the body through its
    // ContentReader.
    return httplib::Server::HandlerResponse::Unhandled;
}

bool isLoopbackHostHeader(const std::string& host) {
    std::string_view name = host;
    // A bracketed IPv6 host is accepted only when it is exactly [::1], optionally followed by a
    // ":port"; "[::1]x" and an unclosed bracket are refused.
    if (!name.empty() && name.front() == '[') {
        const auto close = name.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view rest = name.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            return false;
        }
        return name.substr(1, close - 1) == "::1";
    }
    // Cuts off a port at the first colon. "localhost" must match exactly in lower case, and an
    // empty Host header ends up refused by inet_pton.
    name = name.substr(0, name.find(':'));
    if (name == "localhost") {
        return true;
    }
    // A dotted IPv4 address in 127.0.0.0/8.
    in_addr address{};
    return inet_pton(AF_INET, std::string(name).c_str(), &address) == 1 &&
           (ntohl(address.s_addr) >> 24) == 127;
}

// The operator's checks: a loopback caller, a loopback name in Host (a page of another site that
// rebinds its name to this machine sends its own name) and the secret.
bool operatorAllowed(const httplib::Request& req, httplib::Response& res, const std::string& secret) {
    if (!isLoopbackAddress(req.remote_addr)) {
        sendError(res, 403, "the operator endpoints answer loopback callers only");
        return false;
    }
    if (!isLoopbackHostHeader(req.get_header_value("Host"))) {
        sendError(res, 403,
                  "the operator endpoints answer requests addressed to 127.0.0.1, localhost or [::1]");
        return false;
    }
    const std::string given = req.get_header_value("Authorization");
    const std::string expected = "Bearer " + secret;
    // An empty secret always refuses the caller. The length test comes first so CRYPTO_memcmp
    // compares equal-sized buffers, and its running time does not depend on where they differ.
    if (secret.empty() || given.size() != expected.size() ||
        CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
        res.set_header("WWW-Authenticate", "Bearer");
        sendError(
            res, 401,
            std::string("the operator endpoints need \"Authorization: Bearer <secret>\", the secret being "
                        "the file ") +
                kOperatorSecretFile + " in the server's data directory");
        return false;
    }
    return true;
}

// Reads a POST body within the route's rule; false when it has answered (and the connection closes).
bool readBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
              const BodyRule& rule, ConnectionDeadlines& deadlines) {
    // An empty mediaTypes list accepts any Content-Type. The refusal names only the first listed
    // type.
    if (!rule.mediaTypes.empty()) {
        const std::string type = mediaType(requestContentType(req));
        if (std::find(rule.mediaTypes.begin(), rule.mediaTypes.end(), type) == rule.mediaTypes.end()) {
            refuseUnread(res, 415, "this endpoint takes \"" + rule.mediaTypes.front() + "\" bodies");
            return false;
        }
    }
    // The rule's own check writes its answer itself; the body stays unread, so the connection is
    // only marked to close.
    if (rule.check && !rule.check(req, res)) {
        res.set_header("Connection", "close");
        return false;
    }
    const std::string tooLarge = "the request body is larger than " + std::to_string(rule.limit) + " bytes";
    // A declared length over the limit is refused before reading. Chunked bodies carry no length
    // and are bounded only inside the reader callback below.
    if (contentLength(req).value_or(0) > rule.limit) {
        refuseUnread(res, 413, tooLarge);
        return false;
    }
    std::string body;
    bool over = false;
    const bool complete = reader([&](const char* data, std::size_t size) {
        // body.size() never exceeds rule.limit, so the subtraction cannot wrap. With limit 1000,
        // 900 bytes held and a 150-byte chunk, 150 > 100 stops the read.
        if (size > rule.limit - body.size()) {
            over = true;
            return false;
        }
        body.append(data, size);
        return true;
    });
    // The deadline tracker hears that the body phase ended whether the read finished, overflowed
    // or failed.
    deadlines.bodyRead(req);
    // Stopping from the callback also makes the reader report failure, so the overflow is checked
    // first to answer 413 rather than 400.
    if (over) {
        refuseUnread(res, 413, tooLarge);
        return false;
    }
    if (!complete) {
        refuseUnread(res, 400, "the request body could not be read");
        return false;
    }
    // Handlers read the body from req.body, as if the library had read it itself.
    const_cast<httplib::Request&>(req).body = std::move(body);
    return true;
}

void sendStorageFailure(httplib::Response& res) {
    // A caching header set by the handler must not apply to this temporary failure answer.
    res.headers.erase("Cache-Control");
    res.set_header("Retry-After", "5");
    sendError(res, 503, "the server's storage is unavailable; try again shortly");
}

}  // namespace

void Router::add(const std::string& method, const std::string& pattern, Handler handler, bool admin,
                 BodyRule rule) {
    // The router is short-lived; its handlers keep only the fault table, which the server owns.
    FaultTable& faults = faults_;
    ConnectionDeadlines& deadlines = deadlines_;
    // secret, rule and handler are copied into the closure, while faults and deadlines are held by
    // reference and must outlive the registered routes.
    auto serve = [&faults, &deadlines, method, admin, secret = operatorSecret_, rule = std::move(rule),
                  handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader* reader) {
        // Created before the body read and the handler, so storage failures in both are reported
        // through failed() below.
        const StorageWatch storage;
        if (admin && !operatorAllowed(req, res, secret)) {
            // An unauthorised POST leaves its body unread, so the connection must close after the
            // answer.
            if (reader != nullptr) {
                res.set_header("Connection", "close");
            }
            return;
        }
        if (reader != nullptr && !readBody(req, res, *reader, rule, deadlines)) {
            if (storage.failed()) {
                sendStorageFailure(res);
            }
            return;
        }
        // Operator routes are never faulted, so the operator endpoints stay usable whatever faults
        // are switched on.
        const std::optional<Fault> fault = admin ? std::nullopt : faults.take(method, req.path);
        if (fault) {
            // The delay applies before any mode. In Delay mode it is the whole fault, and the real
            // handler then answers normally.
            if (fault->delayMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
            }
            switch (fault->mode) {
                case FaultMode::Status500:
                    res.status = 500;
                    res.set_content(longFailureBody(fault->bodyBytes), "text/plain; charset=utf-8");
                    return;
                case FaultMode::NotJson:
                    res.status = 200;
                    res.set_content("<html><body><h1>Service Unavailable</h1></body></html>", "text/html");
                    return;
                case FaultMode::CodeNonZero:
                    sendJson(res, 200,
                             {{"code", fault->code}, {"message", "failure switched on by the operator"}});
                    return;
                case FaultMode::Drop:
                    if (!dropConnection(req)) {
                        sendError(res, 500, "the connection could not be dropped");
                    }
                    return;
                // These two modes run the real handler; BadContentType rewrites the answer's type
                // afterwards.
                case FaultMode::Delay:
                case FaultMode::BadContentType:
                    break;
            }
        }
        // Exceptions from a handler become a 500 answer carrying the exception's message, so the
        // connection still gets a reply.
        try {
            handler(req, res);
        } catch (const std::exception& e) {
            sendError(res, 500, std::string("internal error: ") + e.what());
        } catch (...) {
            sendError(res, 500, "internal error");
        }
        if (storage.failed()) {
            // Whatever the handler concluded from a look-up that failed ("no such task", an empty
            // list, the default value) is not what is stored.
            std::cerr << "lumora-server: " << method << " " << req.path << ": " << storage.lastFailure()
                      << "\n";
            // Replaces whatever the handler wrote, including a success answer.
            sendStorageFailure(res);
            return;
        }
        // Reached only when storage did not fail, so a 503 keeps its own content type.
        if (fault && fault->mode == FaultMode::BadContentType) {
            res.headers.erase("Content-Type");
            res.set_header("Content-Type", "application/octet-stream");
        }
    };
    // Any method other than GET or POST is registered as DELETE.
    if (method == "GET") {
        server_.Get(pattern, [serve](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, nullptr);
        });
    } else if (method == "POST") {
        // The same pattern string is compiled both here and by the library, so prepareRequest
        // accepts a body exactly where a POST route exists.
        postRoutes_.emplace_back(pattern);
        server_.Post(pattern, [serve](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) { serve(req, res, &reader); });
    } else {
        server_.Delete(pattern, [serve](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, nullptr);
        });
    }
}

// Only keeps the options; nothing opens or starts until start().
ReferenceServer::ReferenceServer(ServerOptions options) : options_(std::move(options)) {}

ReferenceServer::~ReferenceServer() {
    // stop() checks every thread and component before touching it, so this works whether start()
    // succeeded, failed part way or never ran.
    stop();
}

// Returns nullopt on success, or the reason it stopped. A later step relies on the earlier ones:
// the catalogue needs the store, files and pipeline, and generation needs the catalogue.
std::optional<std::string> ReferenceServer::start() {
    clock_ = options_.clock ? options_.clock : std::make_shared<SystemClock>();
    std::error_code ec;
    std::filesystem::create_directories(options_.dataDir, ec);
    if (ec) {
        return "cannot create the data directory " + options_.dataDir.string() + ": " + ec.message();
    }
    std::string error;
    const std::string database =
        options_.database.empty() ? "sqlite:" + (options_.dataDir / "lumora.db").string() : options_.database;
    store_ = openStore(database, error);
    if (!store_) {
        return error;
    }
    if (options_.followDatabaseClock) {
        databaseClock_ = std::make_shared<FollowingClock>(
            clock_, [store = store_.get()] { return store->databaseNowMs(); });
        // The first sync must succeed. After this, every component built below receives the
        // database-following clock through clock_.
        if (!databaseClock_->sync()) {
            return std::string("cannot read the database's clock");
        }
        clock_ = databaseClock_;
    }
    files_ = std::make_unique<FileStore>(options_.dataDir / "files");
    if (!files_->prepare(error)) {
        return error;
    }
    if (auto secret = loadOperatorSecret(options_.dataDir, error)) {
        operatorSecret_ = std::move(*secret);
    } else {
        return error;
    }
    // Separate api and worker processes only make sense when they share one database.
    if (options_.role != ServerRole::All && !store_->sharedByProcesses()) {
        return std::string("the api and worker roles need a database that processes share (PostgreSQL)");
    }
    // The api and combined roles serve HTTP; the worker role does not.
    const bool answers = options_.role != ServerRole::Worker;
    pipeline_ = makeLocalImagePipeline();
    catalogue_ = std::make_unique<Catalogue>(*store_, *files_, *pipeline_, *clock_);
    if (answers) {
        const auto seed = options_.seedFile.value_or(options_.defaultSeedFile);
        // The second argument tells load whether the seed file was chosen explicitly or is the
        // default.
        if (auto failure = catalogue_->load(seed.string(), options_.seedFile.has_value())) {
            return failure;
        }
    }
    WorkerSettings worker;
    worker.enabled = options_.role != ServerRole::Api;
    // Seconds become whole milliseconds by truncation; for example 2.5 s gives 2500 ms, and 0.0004
    // s gives 0.
    worker.leaseMs = static_cast<std::int64_t>(options_.leaseSeconds * 1000.0);
    worker.announce = options_.role == ServerRole::Worker;
    worker.taskTimeLimit =
        std::chrono::milliseconds(static_cast<std::int64_t>(options_.taskSeconds * 1000.0));
    generation_ =
        std::make_unique<Generation>(*store_, *files_, *pipeline_, *catalogue_, *clock_,
                                     static_cast<std::int64_t>(options_.stageSeconds * 1000.0), worker);
    generation_->setTelemetryRetention(std::chrono::hours(24) * options_.telemetryDays);
    generation_->start(options_.workerPaused);
    context_ = std::make_unique<ServerContext>(
        ServerContext{options_, *store_, *files_, *catalogue_, *generation_, faults_, *clock_, *pipeline_});
    // A worker-only process opens no listener and runs only the maintenance thread besides
    // generation.
    if (!answers) {
        maintenance_ = std::thread([this] { maintain(); });
        return std::nullopt;
    }

    const int threads = options_.threads;
    // The library takes ownership of the queue it is given.
    http_.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // Each POST route bounds its own body while reading it (BodyRule); this bounds what the library
    // would read on its own.
    http_.set_payload_max_length(2 * options_.uploadLimit + (1u << 20));
    // Headers and body go out in separate writes; without this each answer waits for a delayed ACK.
    http_.set_tcp_nodelay(true);
    http_.set_keep_alive_max_count(100000);
    http_.set_keep_alive_timeout(options_.keepAliveSeconds);
    http_.set_read_timeout(10);
    http_.set_write_timeout(10);
    // Header and body deadlines are converted from seconds to milliseconds the same way as the
    // lease.
    deadlines_ = std::make_unique<ConnectionDeadlines>(
        std::chrono::milliseconds(static_cast<std::int64_t>(options_.headerSeconds * 1000.0)),
        std::chrono::milliseconds(static_cast<std::int64_t>(options_.bodySeconds * 1000.0)));
    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return prepareRequest(req, res, postRoutes_, *deadlines_);
    });
    // Called once each answer is written, errors included: the next request's headers are due from now.
    http_.set_logger(
        [this](const httplib::Request& req, const httplib::Response&) { deadlines_->answered(req); });
    http_.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // A body already written, for example by refuseUnread, is kept as it is; only empty
            // error answers get a generated message.
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            const std::string reason = res.status == 404   ? "no such endpoint"
                                       : res.status == 413 ? "the request body is too large"
                                       : res.status == 400 ? "the request could not be read"
                                                           : "the request failed";
            sendError(res, res.status, reason);
            return httplib::Server::HandlerResponse::Handled;
        }));
    http_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendError(res, 500, "internal error");
    });

    // Routes are registered before the port is bound and the listener starts.
    Router router(http_, faults_, postRoutes_, operatorSecret_, *deadlines_);
    registerCreationRoutes(router, *context_);
    registerTelemetryRoutes(router, *context_);
    registerServiceRoutes(router, *context_);
    registerAdminRoutes(router, *context_);

    if (options_.port == 0) {
        // Port 0 lets the system pick a free port, and port_ records the one chosen.
        port_ = http_.bind_to_any_port(options_.host);
    } else {
        port_ = http_.bind_to_port(options_.host, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        // Generation is already running, so it is stopped again before the error is returned.
        generation_->stop();
        return "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
    }
    listener_ = std::thread([this] { http_.listen_after_bind(); });
    deadlines_->start(port_);
    // stop() only reaches a listener that is running, so start() returns once it is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to 10 s; start() returns success after that even if the listener has not yet
    // reported running.
    while (!http_.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The maintenance thread starts only after the listener, so the first purge never delays
    // serving.
    maintenance_ = std::thread([this] { maintain(); });
    return std::nullopt;
}

void ReferenceServer::stop() {
    // The listener stops first, so no request is still in a handler while the components below
    // shut down.
    if (listener_.joinable()) {
        http_.stop();
        listener_.join();
    }
    if (deadlines_) {
        deadlines_->stop();
    }
    {
        std::lock_guard lock(maintenanceMutex_);
        // stopping_ is set under the mutex, so maintain() cannot check it and then miss this
        // notification.
        stopping_ = true;
    }
    maintenanceWake_.notify_all();
    if (maintenance_.joinable()) {
        maintenance_.join();
    }
    if (generation_) {
        // Generation stops last, once nothing else can reach it.
        generation_->stop();
    }
}

// True once the first purge has finished, false if the timeout passes first.
bool ReferenceServer::waitFirstPurge(std::chrono::milliseconds timeout) {
    std::unique_lock lock(maintenanceMutex_);
    return maintenanceWake_.wait_for(lock, timeout, [this] { return purgedOnce_; });
}

void ReferenceServer::maintain() {
    // The first purge runs once the process answers: a slow or busy database delays the purge, never
    // the start.
    generation_->purge();
    std::unique_lock lock(maintenanceMutex_);
    purgedOnce_ = true;
    maintenanceWake_.notify_all();
    auto nextPurge = std::chrono::steady_clock::now() + std::chrono::hours(1);
    // Wakes about once a minute, or at once when stop() sets stopping_. Each wake resyncs the
    // database clock; the purge runs only when an hour has passed since the previous purge ended.
    while (!maintenanceWake_.wait_for(lock, std::chrono::minutes(1), [this] { return stopping_; })) {
        // The work runs without the mutex, so stop() can set stopping_ while a purge or clock sync
        // is in progress.
        lock.unlock();
        if (databaseClock_) {
            databaseClock_->sync();
        }
        if (std::chrono::steady_clock::now() >= nextPurge) {
            generation_->purge();
            nextPurge = std::chrono::steady_clock::now() + std::chrono::hours(1);
        }
        lock.lock();
    }
}

}  // namespace refserver
