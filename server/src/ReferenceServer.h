#pragma once

// The reference server: every service the application talks to, on one port.

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
    std::shared_ptr<const Clock> clock;  // the system clock when empty
    bool workerPaused = false;
    int threads = 64;
    std::size_t uploadLimit = 10u << 20;
    std::size_t requestLimit = 25u << 20;
};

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

// Registers handlers with the HTTP server, wrapped so that a handler never lets an exception out,
// admin routes answer only loopback callers, and the operator's faults apply.
class Router {
  public:
    Router(httplib::Server& server, FaultTable& faults) : server_(server), faults_(faults) {}
    void get(const std::string& pattern, Handler handler) { add("GET", pattern, std::move(handler), false); }
    void post(const std::string& pattern, Handler handler) {
        add("POST", pattern, std::move(handler), false);
    }
    void del(const std::string& pattern, Handler handler) {
        add("DELETE", pattern, std::move(handler), false);
    }
    void adminGet(const std::string& pattern, Handler handler) {
        add("GET", pattern, std::move(handler), true);
    }
    void adminPost(const std::string& pattern, Handler handler) {
        add("POST", pattern, std::move(handler), true);
    }
    void adminDel(const std::string& pattern, Handler handler) {
        add("DELETE", pattern, std::move(handler), true);
    }

  private:
    void add(const std::string& method, const std::string& pattern, Handler handler, bool admin);
    httplib::Server& server_;
    FaultTable& faults_;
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

  private:
    void maintain();

    ServerOptions options_;
    std::shared_ptr<const Clock> clock_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<FileStore> files_;
    std::unique_ptr<ImagePipeline> pipeline_;
    std::unique_ptr<Catalogue> catalogue_;
    std::unique_ptr<Generation> generation_;
    FaultTable faults_;
    std::unique_ptr<ServerContext> context_;
    httplib::Server http_;
    std::thread listener_;
    std::thread maintenance_;
    std::mutex maintenanceMutex_;
    std::condition_variable maintenanceWake_;
    bool stopping_ = false;
    int port_ = -1;
};

}  // namespace refserver
