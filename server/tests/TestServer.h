#pragma once

// Shared fixtures of the server tests: one server started in-process for the whole run (with a manual
// clock and zero stage time), HTTP helpers and test pictures.

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Clock.h"
#include "ReferenceServer.h"

namespace refserver::test {

using nlohmann::json;

// The storage the tests run against: PostgreSQL when LUMORA_POSTGRES holds a connection string (key=value
// form) of a server where databases may be created, otherwise SQLite.
bool usingPostgres();
// The `--database` text for a data directory: empty (SQLite inside it) or a PostgreSQL database named
// after the directory, created when missing.
std::string databaseFor(const std::filesystem::path& dataDir);
// Drops the directory's PostgreSQL database (nothing on SQLite).
void dropDatabaseFor(const std::filesystem::path& dataDir);

// A server on its own temporary data directory (and database); removed when the object goes.
class TestServer {
  public:
    struct Config {
        double stageSeconds = 0;
        bool workerPaused = false;
        std::shared_ptr<ManualClock> clock{};  // a new one when empty
        std::filesystem::path dataDir{};       // a new temporary directory when empty
        bool keepDataDir = false;
        ServerRole role = ServerRole::All;
        double taskSeconds = 120;
        double headerSeconds = 10;
        int threads = 16;
        // This process's clock, set to the database's as a deployed server's is; empty: `clock` alone is the
        // time (tests that set it by hand).
        std::shared_ptr<const Clock> processClock{};
    };
    explicit TestServer(Config config);
    ~TestServer();

    void stop();
    int port() const { return server_->port(); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
    ManualClock& clock() { return *clock_; }
    std::shared_ptr<ManualClock> sharedClock() { return clock_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    ReferenceServer& server() { return *server_; }

  private:
    std::shared_ptr<ManualClock> clock_;
    std::filesystem::path dataDir_;
    bool keepDataDir_;
    std::unique_ptr<ReferenceServer> server_;
};

// The suite's shared server.
TestServer& shared();

std::filesystem::path makeTempDir(const std::string& prefix);

// A client of `port` with short timeouts.
httplib::Client client(int port);
// The same, giving the operator's secret of the test server on `port`.
httplib::Client adminClient(int port);

// Sends raw bytes, half-closes, and returns whatever comes back (empty when the server just closes).
std::string rawExchange(int port, const std::string& bytes);
// Sends `request` and returns the status line of the answer as soon as it arrives, the connection staying
// open meanwhile as a client with more to send would keep it; empty when nothing comes in time.
std::string rawStatusLine(int port, const std::string& request, int timeoutSeconds = 10);

// The body of an answer parsed as JSON (null when it is not).
json body(const httplib::Result& result);
// Fails the test unless the answer has `status`, a JSON body with a non-zero "code" and a "message".
void expectJsonError(const httplib::Result& result, int status, const std::string& what);

// A JPEG drawn from `seed`: a soft background and a face-like oval.
std::string makeJpeg(int width, int height, int seed);
// Width and height of a JPEG; nothing when it does not decode.
std::optional<std::pair<int, int>> jpegSize(const std::string& bytes);

// A device identifier unique to the running test.
std::string deviceForTest();

// Helpers against a server on `port`; paths under /admin go with the operator's secret.
class Api {
  public:
    explicit Api(int port) : port_(port) {}
    httplib::Result get(const std::string& path) const;
    json getJson(const std::string& path) const;
    json postJson(const std::string& path, const json& value) const;
    std::string token(const std::string& device) const;
    std::string upload(const std::string& device, const std::string& jpeg) const;
    // Submits and returns the identifier; fails the test on any other answer.
    std::string submitSticker(const std::string& device, const std::string& jpeg) const;
    std::string submitHug(const std::string& device, const std::string& first,
                          const std::string& second) const;
    std::string submitBaby(const std::string& device, bool batch, const std::string& father,
                           const std::string& mother) const;
    json status(const std::string& kindPath, const std::string& id, const std::string& device,
                bool detail) const;
    // Polls the status (bounded) until it is one of `finals`; returns the last "data".
    json waitForStatus(const std::string& kindPath, const std::string& id, const std::string& device,
                       const std::set<std::string>& finals) const;
    // The admin view of one task.
    json adminTask(const std::string& id) const;
    // Waits until the worker has finished with the task (its outcome is no longer "pending").
    json waitForOutcome(const std::string& id) const;

  private:
    int port_;
};

}  // namespace refserver::test
