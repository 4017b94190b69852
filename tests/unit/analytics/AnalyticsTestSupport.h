#pragma once

// Shared pieces of the analytics library's tests: a fixture with the testing platform and a fresh
// client, a URL loader that answers uploads the way a test tells it to, and a loopback collector that
// records the raw requests it receives.

#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Console.h"
#include "Platform/SerialQueue.h"
#include "Platform/posix/CurlUrlLoader.h"
#include "Platform/testing/ScriptedUrlLoader.h"
#include "Platform/testing/TestPlatform.h"
#include "brindlestat/QVStats.h"
#include "brindlestat/QVStatsDatabase.h"
#include "brindlestat/QVStatsUtils.h"
#include "tests/support/LoopbackHttpServer.h"

namespace analytics_test {

using platform::testing::ScriptedAnswer;
using platform::testing::ScriptedUrlLoader;

// How the fake collection service treats one upload (answers of the scripted loader).
struct Answer {
    static ScriptedAnswer withStatus(int code) { return ScriptedAnswer::respond(code, "{\"code\":0}"); }
    static ScriptedAnswer noAnswer() { return ScriptedAnswer::connectionLost(); }
    // The service keeps the batch, but the answer never reaches the client.
    static ScriptedAnswer storedButAnswerLost() {
        return ScriptedAnswer::connectionLost().labelled("stored, answer lost");
    }
    // The service takes the request and never answers (until the test lets go of it).
    static ScriptedAnswer hang() { return ScriptedAnswer::hold(); }
};

// Decodes an "application/x-www-form-urlencoded" body into its fields, in order.
inline std::vector<std::pair<std::string, std::string>> formFields(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    while (start <= body.size() && !body.empty()) {
        auto end = body.find('&', start);
        if (end == std::string::npos) {
            end = body.size();
        }
        const std::string pair = body.substr(start, end - start);
        const auto eq = pair.find('=');
        fields.emplace_back(
            brindlestat::QVStatsUtils::decodeFromPercentEscapeString(pair.substr(0, eq)),
            eq == std::string::npos
                ? std::string()
                : brindlestat::QVStatsUtils::decodeFromPercentEscapeString(pair.substr(eq + 1)));
        start = end + 1;
    }
    return fields;
}

inline std::optional<std::string> formField(const std::string& body, const std::string& name) {
    for (auto& [key, value] : formFields(body)) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// The "s" document of a normal-format upload.
inline nlohmann::json uploadDocument(const std::string& body) {
    const auto s = formField(body, "s");
    return s ? nlohmann::json::parse(*s, nullptr, false) : nlohmann::json();
}

// An HTTP server on 127.0.0.1 and an ephemeral port that records each POST to /sdk-log as it arrived
// and answers with the status the test sets.
class LoopbackCollector {
  public:
    struct Request {
        std::string body;
        httplib::Headers headers;
    };

    LoopbackCollector() {
        server_.Post("/sdk-log", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::unique_lock lock(mutex_);
                requests_.push_back({req.body, req.headers});
                changed_.notify_all();
                changed_.wait(lock, [this] { return !holding_; });
            }
            res.status = status_;
            if (res.status != 204) {  // a 204 carries no body
                res.set_content("{\"code\":0}", "application/json");
            }
        });
        // One request per connection: nothing idles in keep-alive when the server stops.
        server_.set_keep_alive_max_count(1);
        http_.start();
    }
    ~LoopbackCollector() {
        release();
        http_.stop();
    }

    std::string url() const { return http_.url("/sdk-log"); }
    void setStatus(int status) { status_ = status; }
    // While held, a request is recorded but not answered.
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // Waits (at most 20 s) until `count` requests have arrived.
    bool waitForRequests(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_.size() >= count; });
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    lumora_testing::LoopbackHttpServer http_;
    httplib::Server& server_ = http_.routes();
    std::atomic<int> status_{200};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    std::vector<Request> requests_;
};

// One row of "trans.db".
struct Row {
    std::int64_t id = 0;
    int cacheable = 0;
    nlohmann::json params;
};

// Runs `sql` on the file at `path` in a connection of its own; false (with a test failure) on error.
inline bool executeSql(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
    char* error = nullptr;
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok) {
        ADD_FAILURE() << "sql failed: " << (error != nullptr ? error : sqlite3_errmsg(db)) << " in " << sql;
    }
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// Calls `row` with the statement at each row `sql` reads from the store at `path`.
template <class RowCallback>
void forEachStoredRow(const std::filesystem::path& path, const char* sql, RowCallback row) {
    sqlite3* db = nullptr;
    // Read-write: a hot journal left by a killed process is rolled back first.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            row(statement);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

inline std::vector<Row> readRows(const std::filesystem::path& path) {
    std::vector<Row> rows;
    forEachStoredRow(path, "select id, cacheable, params from trans_logs order by id",
                     [&](sqlite3_stmt* statement) {
                         const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
                         rows.push_back({sqlite3_column_int64(statement, 0), sqlite3_column_int(statement, 1),
                                         nlohmann::json::parse(text != nullptr ? text : "", nullptr, false)});
                     });
    return rows;
}

// The answer of "pragma integrity_check" ("ok" for an intact file).
inline std::string integrityCheck(const std::filesystem::path& path) {
    std::string result = "cannot open";
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "pragma integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// Appends `count` well-formed records in one transaction, each tagged {"filler": <n>} under "ex".
inline void insertFiller(const std::filesystem::path& path, int count, int firstTag = 0) {
    std::string sql = "begin;";
    for (int i = 0; i < count; ++i) {
        const nlohmann::json params{{"event_id", "filler"},
                                    {"uts", "1767225600000"},
                                    {"network", "WIFI"},
                                    {"ex", {{"filler", firstTag + i}}}};
        sql += "insert into trans_logs (cacheable, params) values (1, '" + params.dump() + "');";
    }
    sql += "commit;";
    executeSql(path, sql);
}

// The testing platform with virtual time, and the analytics client of a fresh process.
class AnalyticsTest : public ::testing::Test {
  protected:
    AnalyticsTest() {
        platform::Console::shared().clear();
        platform::Console::shared().setEcho(false);
        brindlestat::QVStats::resetSharedInstanceForTesting();
        brindlestat::QVStatsUtils::setAlertPresenter(
            [this](const std::string& title, const std::string& message, const std::string& button) {
                std::lock_guard lock(alertMutex_);
                alerts_.push_back(title + "|" + message + "|" + button);
            });
        platform.services.urlLoader = loader;
        useFastDocuments();
        platform.install();
    }
    ~AnalyticsTest() override {
        brindlestat::QVStats::resetSharedInstanceForTesting();
        brindlestat::QVStatsUtils::setAlertPresenter(nullptr);
        platform::Console::shared().clear();
        if (!fastDocuments_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(fastDocuments_, ec);
        }
    }

    // Uploads go over real HTTP (to a LoopbackCollector) instead of the scripted loader.
    void useRealNetwork() {
        platform.services.urlLoader = std::make_shared<platform::posix::CurlUrlLoader>();
        platform.install();
    }

    // The shared client, set up with `configure` (the application's values when none is given).
    std::shared_ptr<brindlestat::QVStats> setUpClient(
        const std::function<void(brindlestat::QVStats&)>& configure = {}) {
        auto client = brindlestat::QVStats::sharedInstance();
        client->setup([&](brindlestat::QVStats& stats) {
            stats.setAppKey("Pictavo_ios");
            stats.setReceiverUrl("http://collector.test/sdk-log");
            stats.setLogServer("http://collector.test/legacy-log");
            stats.setUploadMinNum(1);
            if (configure) {
                configure(stats);
            }
        });
        drain();
        return client;
    }

    // Waits until the client's work queue has run everything queued so far and no upload is in
    // flight.
    void drain() {
        if (auto client = brindlestat::QVStats::existingInstance()) {
            EXPECT_TRUE(client->waitUntilIdle());
        }
    }

    // Simulates the next start of the process: the client is forgotten (after its queued work), the
    // stores are read back from disk.
    void restartProcess() {
        brindlestat::QVStats::resetSharedInstanceForTesting();
        const auto urlLoader = platform.services.urlLoader;
        platform.restart();
        platform.services.urlLoader = urlLoader;
        useFastDocuments();
        platform.install();
    }

    std::filesystem::path dbPath() const { return platform.services.directories.documents / "trans.db"; }

    // Everything stored, oldest first (read from the file directly, not through the library).
    std::vector<Row> stored() const { return readRows(dbPath()); }

    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        for (const auto& row : stored()) {
            names.push_back(row.params.value("event_id", std::string("?")));
        }
        return names;
    }

    std::vector<std::string> alerts() {
        std::lock_guard lock(alertMutex_);
        return alerts_;
    }

    platform::testing::TestPlatform platform;
    // Answers uploads with 200 unless told otherwise; offline while the platform's reachability says so.
    std::shared_ptr<ScriptedUrlLoader> loader = [this] {
        auto scripted = std::make_shared<ScriptedUrlLoader>();
        scripted->answerOthers(Answer::withStatus(200));
        scripted->followReachability(platform.reachability);
        return scripted;
    }();

  private:
    // Each stored record is its own transaction, and syncing a disk file costs milliseconds: keep
    // the documents directory in memory-backed storage when the machine has it.
    void useFastDocuments() {
        if (fastDocuments_.empty()) {
            std::error_code ec;
            if (!std::filesystem::is_directory("/dev/shm", ec)) {
                return;
            }
            fastDocuments_ =
                std::filesystem::path("/dev/shm") / ("lumora-analytics-" + platform.root.filename().string());
            std::filesystem::create_directories(fastDocuments_, ec);
            if (ec) {
                fastDocuments_.clear();
                return;
            }
        }
        platform.services.directories.documents = fastDocuments_;
    }

    std::filesystem::path fastDocuments_;
    std::mutex alertMutex_;
    std::vector<std::string> alerts_;
};

}  // namespace analytics_test
