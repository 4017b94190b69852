#pragma once

// The reference server: every service the application talks to, on one port.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "Clock.h"
#include "Faults.h"
#include "FileStore.h"
#include "Generation.h"
#include "LumoraBuildPaths.h"
#include "Store.h"

namespace refserver {

// What one process does: answer the application and queue tasks ("api"), claim queued tasks and make
// their pictures ("worker"), or both ("all", the default).
enum class ServerRole { All, Api, Worker };

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0 picks a free port
    std::filesystem::path dataDir;
    // "sqlite:PATH" or a PostgreSQL connection string; empty: the SQLite file lumora.db in dataDir.
    std::string database;
    ServerRole role = ServerRole::All;
    double leaseSeconds = 30;
    double stageSeconds = 3.0;
    // Read the catalogue from this file at start, replacing the stored one. Without it the stored
    // catalogue is used, or the default seed on a first start.
    std::optional<std::filesystem::path> seedFile;
    std::filesystem::path defaultSeedFile = REFSERVER_DEFAULT_SEED_FILE;
    std::filesystem::path wwwDir = REFSERVER_DEFAULT_WWW_DIR;
    std::shared_ptr<const Clock> clock;  // this process's clock; the system clock when empty
    // The server's time is `clock` set to the database's clock (measured at start and every minute), so
    // processes on one database agree on leases, stage times and deadlines. Tests that set the time by
    // hand (a ManualClock) turn this off.
    bool followDatabaseClock = true;
    bool workerPaused = false;
    // HTTP threads: the library serves one connection per thread, so this bounds the connections
    // served at once (more wait to be accepted); the deadlines below bound how long each holds one.
    int threads = 512;
    // How long an open connection may wait for its next request before it is closed.
    int keepAliveSeconds = 2;
    // A request's headers must arrive within this long of the connection's accept or previous answer,
    // and its body within `bodySeconds` of its headers.
    double headerSeconds = 10;
    double bodySeconds = 120;
    // Largest photo upload, and largest photo part of a baby submission.
    std::size_t uploadLimit = 10u << 20;
    // How long the image pipeline may work on one task before the task fails.
    double taskSeconds = 120;
    // Collected telemetry older than this many days is deleted by the purge.
    int telemetryDays = 30;
};

class ConnectionDeadlines;

// What the route handlers share.
struct ServerContext {
    const ServerOptions& options;
    Store& store;
    FileStore& files;
    Catalogue& catalogue;
    Generation& generation;
    FaultTable& faults;
    const Clock& clock;
    const ImagePipeline& pipeline;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// What a POST route accepts, checked before its body is read.
struct BodyRule {
    std::size_t limit = 64u << 10;  // largest body in bytes, whatever its framing (after decompression)
    // Accepted media types of the body; empty: the handler judges.
    std::vector<std::string> mediaTypes;
    // Runs before the body is read (the request's headers only); false when it has answered (a request
    // that says who it is, and is not, is refused without reading what it sends).
    std::function<bool(const httplib::Request&, httplib::Response&)> check;
};

// The operator endpoints' secret: made at the first start as the file `operator.secret` (mode 0600) in
// the data directory and read from it afterwards, so every process on one directory shares it.
std::optional<std::string> loadOperatorSecret(const std::filesystem::path& dataDir, std::string& error);
inline constexpr const char* kOperatorSecretFile = "operator.secret";

// Registers handlers with the HTTP server, wrapped so that a handler never lets an exception out,
// operator routes answer only loopback callers that address a loopback name and give the operator's
// secret, bodies are bounded per route, a failed storage call answers 503, and the operator's faults
// apply.
class Router {
  public:
    Router(httplib::Server& server, FaultTable& faults, std::vector<std::regex>& postRoutes,
           std::string operatorSecret, ConnectionDeadlines& deadlines)
        : server_(server),
          faults_(faults),
          postRoutes_(postRoutes),
          operatorSecret_(std::move(operatorSecret)),
          deadlines_(deadlines) {}
    void get(const std::string& pattern, Handler handler) {
        add("GET", pattern, std::move(handler), false, {});
    }
    void post(const std::string& pattern, BodyRule rule, Handler handler) {
        add("POST", pattern, std::move(handler), false, std::move(rule));
    }
    void del(const std::string& pattern, Handler handler) {
        add("DELETE", pattern, std::move(handler), false, {});
    }
    void adminGet(const std::string& pattern, Handler handler) {
        add("GET", pattern, std::move(handler), true, {});
    }
    // Operator bodies are JSON documents of at most 1 MiB.
    void adminPost(const std::string& pattern, Handler handler) {
        add("POST", pattern, std::move(handler), true, BodyRule{1u << 20, {}, {}});
    }
    void adminDel(const std::string& pattern, Handler handler) {
        add("DELETE", pattern, std::move(handler), true, {});
    }

  private:
    void add(const std::string& method, const std::string& pattern, Handler handler, bool admin,
             BodyRule rule);
    httplib::Server& server_;
    FaultTable& faults_;
    std::vector<std::regex>& postRoutes_;
    std::string operatorSecret_;
    ConnectionDeadlines& deadlines_;
};

void registerCreationRoutes(Router& router, ServerContext& context);
void registerTelemetryRoutes(Router& router, ServerContext& context);
void registerServiceRoutes(Router& router, ServerContext& context);
void registerAdminRoutes(Router& router, ServerContext& context);

class ReferenceServer {
  public:
    explicit ReferenceServer(ServerOptions options);
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    // Opens the data directory and the database and starts on threads of its own: binds the port and
    // answers (roles "all" and "api"), makes pictures (roles "all" and "worker"); an error message when
    // it cannot.
    std::optional<std::string> start();
    void stop();
    int port() const { return port_; }
    ServerRole role() const { return options_.role; }
    const std::string& host() const { return options_.host; }

    Store& store() { return *store_; }
    Generation& generation() { return *generation_; }
    const std::string& operatorSecret() const { return operatorSecret_; }
    // Waits until the purge that follows each start has run (for tests).
    bool waitFirstPurge(std::chrono::milliseconds timeout);

  private:
    void maintain();

    ServerOptions options_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<FollowingClock> databaseClock_;  // clock_ when it follows the database's
    std::unique_ptr<Store> store_;
    std::unique_ptr<FileStore> files_;
    std::unique_ptr<ImagePipeline> pipeline_;
    std::unique_ptr<Catalogue> catalogue_;
    std::unique_ptr<Generation> generation_;
    FaultTable faults_;
    std::unique_ptr<ServerContext> context_;
    std::string operatorSecret_;
    std::vector<std::regex> postRoutes_;
    std::unique_ptr<ConnectionDeadlines>
        deadlines_;  // every POST pattern: a body sent anywhere else is refused unread
    httplib::Server http_;
    std::thread listener_;
    std::thread maintenance_;
    std::mutex maintenanceMutex_;
    std::condition_variable maintenanceWake_;
    bool stopping_ = false;
    bool purgedOnce_ = false;
    int port_ = -1;
};

}  // namespace refserver
