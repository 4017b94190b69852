#include "ReferenceServer.h"

#include <chrono>
#include <exception>

#include "HttpUtil.h"

namespace refserver {

namespace {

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

// Keeps request bodies raw: see kOriginalContentType. The library hands the pre-routing step its own,
// mutable request before it reads the body; only the header map is changed here.
httplib::Server::HandlerResponse keepBodyRaw(const httplib::Request& req, httplib::Response&) {
    auto& request = const_cast<httplib::Request&>(req);
    request.headers.erase(kOriginalContentType);
    const auto found = request.headers.find("Content-Type");
    if (found != request.headers.end()) {
        std::string value = found->second;
        request.headers.erase("Content-Type");
        request.headers.emplace(kOriginalContentType, std::move(value));
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace

void Router::add(const std::string& method, const std::string& pattern, Handler handler, bool admin) {
    // The router is short-lived; its handlers keep only the fault table, which the server owns.
    FaultTable& faults = faults_;
    auto wrapped = [&faults, method, admin, handler = std::move(handler)](const httplib::Request& req,
                                                                          httplib::Response& res) {
        if (admin && !isLoopbackAddress(req.remote_addr)) {
            sendError(res, 403, "the admin endpoints answer loopback callers only");
            return;
        }
        const std::optional<Fault> fault = admin ? std::nullopt : faults.take(method, req.path);
        if (fault) {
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
                case FaultMode::Delay:
                case FaultMode::BadContentType:
                    break;
            }
        }
        try {
            handler(req, res);
        } catch (const std::exception& e) {
            sendError(res, 500, std::string("internal error: ") + e.what());
        } catch (...) {
            sendError(res, 500, "internal error");
        }
        if (fault && fault->mode == FaultMode::BadContentType) {
            res.headers.erase("Content-Type");
            res.set_header("Content-Type", "application/octet-stream");
        }
    };
    if (method == "GET") {
        server_.Get(pattern, std::move(wrapped));
    } else if (method == "POST") {
        server_.Post(pattern, std::move(wrapped));
    } else {
        server_.Delete(pattern, std::move(wrapped));
    }
}

ReferenceServer::ReferenceServer(ServerOptions options) : options_(std::move(options)) {}

ReferenceServer::~ReferenceServer() {
    stop();
}

std::optional<std::string> ReferenceServer::start() {
    clock_ = options_.clock ? options_.clock : std::make_shared<SystemClock>();
    std::error_code ec;
    std::filesystem::create_directories(options_.dataDir, ec);
    if (ec) {
        return "cannot create the data directory " + options_.dataDir.string() + ": " + ec.message();
    }
    std::string error;
    files_ = std::make_unique<FileStore>(options_.dataDir / "files");
    if (!files_->prepare(error)) {
        return error;
    }
    const std::string database =
        options_.database.empty() ? "sqlite:" + (options_.dataDir / "lumora.db").string() : options_.database;
    store_ = openStore(database, error);
    if (!store_) {
        return error;
    }
    if (options_.role != ServerRole::All && !store_->sharedByProcesses()) {
        return std::string("the api and worker roles need a database that processes share (PostgreSQL)");
    }
    const bool answers = options_.role != ServerRole::Worker;
    pipeline_ = makeLocalImagePipeline();
    catalogue_ = std::make_unique<Catalogue>(*store_, *files_, *pipeline_, *clock_);
    if (answers) {
        const auto seed = options_.seedFile.value_or(options_.defaultSeedFile);
        if (auto failure = catalogue_->load(seed.string(), options_.seedFile.has_value())) {
            return failure;
        }
    }
    WorkerSettings worker;
    worker.enabled = options_.role != ServerRole::Api;
    worker.leaseMs = static_cast<std::int64_t>(options_.leaseSeconds * 1000.0);
    worker.announce = options_.role == ServerRole::Worker;
    generation_ =
        std::make_unique<Generation>(*store_, *files_, *pipeline_, *catalogue_, *clock_,
                                     static_cast<std::int64_t>(options_.stageSeconds * 1000.0), worker);
    generation_->purge();
    generation_->start(options_.workerPaused);
    context_ = std::make_unique<ServerContext>(
        ServerContext{options_, *store_, *files_, *catalogue_, *generation_, faults_, *clock_, *pipeline_});
    if (!answers) {
        maintenance_ = std::thread([this] { maintain(); });
        return std::nullopt;
    }

    const int threads = options_.threads;
    // The library takes ownership of the queue it is given.
    http_.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http_.set_payload_max_length(options_.requestLimit);
    // Headers and body go out in separate writes; without this each answer waits for a delayed ACK.
    http_.set_tcp_nodelay(true);
    http_.set_keep_alive_max_count(100000);
    http_.set_keep_alive_timeout(10);
    http_.set_read_timeout(10);
    http_.set_write_timeout(10);
    http_.set_pre_routing_handler(keepBodyRaw);
    http_.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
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

    Router router(http_, faults_);
    registerCreationRoutes(router, *context_);
    registerTelemetryRoutes(router, *context_);
    registerServiceRoutes(router, *context_);
    registerAdminRoutes(router, *context_);

    if (options_.port == 0) {
        port_ = http_.bind_to_any_port(options_.host);
    } else {
        port_ = http_.bind_to_port(options_.host, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        generation_->stop();
        return "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
    }
    listener_ = std::thread([this] { http_.listen_after_bind(); });
    // stop() only reaches a listener that is running, so start() returns once it is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!http_.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    maintenance_ = std::thread([this] { maintain(); });
    return std::nullopt;
}

void ReferenceServer::stop() {
    if (listener_.joinable()) {
        http_.stop();
        listener_.join();
    }
    {
        std::lock_guard lock(maintenanceMutex_);
        stopping_ = true;
    }
    maintenanceWake_.notify_all();
    if (maintenance_.joinable()) {
        maintenance_.join();
    }
    if (generation_) {
        generation_->stop();
    }
}

void ReferenceServer::maintain() {
    std::unique_lock lock(maintenanceMutex_);
    while (!maintenanceWake_.wait_for(lock, std::chrono::hours(1), [this] { return stopping_; })) {
        lock.unlock();
        generation_->purge();
        lock.lock();
    }
}

}  // namespace refserver
