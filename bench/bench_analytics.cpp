// The analytics library's costs:
//   * the caller's cost of onEvent (median and 99th percentile, microseconds);
//   * records stored per second through postQueue, beside a plain SQLite loop that inserts the same
//     rows, one transaction each, into the same kind of file in the same directory;
//   * the longest time one commit of a full burst holds postQueue (checkpoints included);
//   * the time to upload one 200-record batch to the reference server over loopback.
//
// Environment:
//   BENCH_ANALYTICS_DIR    where the store comparison runs (default: the temp directory, on disk,
//                          where every commit is synced as on the phone's flash storage); point it at
//                          /dev/shm to see the cost without the disk.
//   LUMORA_SERVER_BINARY   the reference server (default: ../server/lumora-server beside this program);
//                          without it the upload figure is skipped.
// The caller-cost and upload figures keep their store in /dev/shm when present: they do not measure
// the disk, and a disk would only make their queues drain slowly.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "LumoraBuildPaths.h"
#include "Platform/Console.h"
#include "Platform/posix/PosixPlatform.h"
#include "Platform/testing/VirtualTime.h"
#include "brindlestat/QVStats.h"
#include "brindlestat/QVStatsClientEvent.h"
#include "brindlestat/QVStatsDatabase.h"
#include "brindlestat/QVStatsUtils.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using brindlestat::QVStats;
using Clock = std::chrono::steady_clock;

fs::path fastRoot() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

fs::path storeComparisonRoot() {
    const char* dir = std::getenv("BENCH_ANALYTICS_DIR");
    return dir != nullptr ? fs::path(dir) : fs::temp_directory_path();
}

// A fresh process's worth of platform services in a directory of its own, removed afterwards.
class BenchPlatform {
  public:
    explicit BenchPlatform(const fs::path& where) {
        std::random_device rd;
        root_ = where / ("lumora-bench-analytics-" + std::to_string(rd()));
        platform::posix::PlatformOptions options;
        options.dataDir = root_ / "data";
        options.keychainDir = root_ / "keychain";
        options.resourcesDir = LUMORA_RESOURCES_DIR;
        auto clock = std::make_shared<platform::testing::VirtualClock>();
        platform::installServices(platform::posix::makeServices(
            options, std::make_shared<platform::testing::ManualMainQueue>(clock)));
        platform::Console::shared().setEcho(false);
    }
    ~BenchPlatform() {
        QVStats::resetSharedInstanceForTesting();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path dbPath() const { return platform::services().directories.documents / "trans.db"; }

  private:
    fs::path root_;
};

// What the application hands the library for one event: the caller's parameter and the nine common ones.
nlohmann::json applicationAttributes(int n) {
    return {{"value", "photos"},
            {"n", n},
            {"isNew", "new"},
            {"client_IDFA", "6D1C3B2A-1F5E-4C1B-9E8A-0F1E2D3C4B5A"},
            {"deviceLocal", "US"},
            {"deviceLanguage", "en-US"},
            {"appLanguage", "en"},
            {"devicePlatform", "iPhone"},
            {"af_id", "1767225600000-1234567"},
            {"attStatus", "notDetermined"},
            {"T1Flag", "T1"}};
}

std::shared_ptr<QVStats> setUpClient(const std::string& receiverUrl = "http://127.0.0.1:9/sdk-log") {
    auto client = QVStats::sharedInstance();
    client->setup([&](QVStats& stats) {
        stats.setAppKey("Pictavo_ios");
        stats.setUploadMinNum(50);
        stats.setReceiverUrl(receiverUrl);
    });
    client->postQueue()->drain();
    return client;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The caller's cost: building the record and handing it to postQueue. The queue is drained (outside
// the timing) every 500 calls so that it does not grow without bound.
void BM_OnEventCallerCost(benchmark::State& state) {
    BenchPlatform bench(fastRoot());
    auto client = setUpClient();  // offline: nothing but storing
    const auto attributes = applicationAttributes(1);
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = Clock::now();
        client->onEvent("home_mediaSource_select", attributes);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (micros.size() % 500 == 0) {
            state.PauseTiming();
            client->postQueue()->drain();
            state.ResumeTiming();
        }
    }
    client->postQueue()->drain();
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_OnEventCallerCost)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// Records stored per second through postQueue, and the same rows inserted by a plain loop (one
// prepared statement on one connection, one transaction per row) into a second file beside it. The
// two alternate in rounds of 25 records so that both see the same machine load.
void BM_StoreVersusPlainSqlite(benchmark::State& state) {
    const int rounds = static_cast<int>(state.range(0));
    constexpr int kPerRound = 25;
    double storeSeconds = 0;
    double plainSeconds = 0;
    int stored = 0;
    for (auto _ : state) {
        BenchPlatform bench(storeComparisonRoot());
        auto client = setUpClient();
        const fs::path plainPath = bench.dbPath().parent_path() / "plain.db";
        sqlite3* plain = nullptr;
        sqlite3_open(plainPath.c_str(), &plain);
        sqlite3_exec(plain,
                     "create table if not exists trans_logs(id integer primary key autoincrement, cacheable "
                     "integer,params text);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(plain, "insert into trans_logs (cacheable, params) values (?,?)", -1, &insert,
                           nullptr);
        for (int round = 0; round < rounds; ++round) {
            const auto start = Clock::now();
            for (int i = 0; i < kPerRound; ++i) {
                client->onEvent("home_mediaSource_select", applicationAttributes(round * kPerRound + i));
            }
            client->postQueue()->drain();
            storeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            stored += kPerRound;

            // The very texts the library has just written.
            std::vector<std::string> rows;
            for (const auto& record : client->database().batchOfLog()) {
                rows.push_back(brindlestat::QVStatsUtils::stringify(record.userParams));
            }
            client->database().deleteLogs(client->database().batchOfLog());
            const auto plainStart = Clock::now();
            for (std::size_t i = rows.size() - kPerRound; i < rows.size(); ++i) {
                sqlite3_bind_text(insert, 1, "1", 1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 2, rows[i].data(), static_cast<int>(rows[i].size()), SQLITE_STATIC);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            plainSeconds += std::chrono::duration<double>(Clock::now() - plainStart).count();
        }
        sqlite3_finalize(insert);
        sqlite3_close(plain);
        state.SetIterationTime(storeSeconds);
    }
    const double storeRate = stored / storeSeconds;
    const double plainRate = stored / plainSeconds;
    state.counters["store_records_per_s"] = storeRate;
    state.counters["plain_rows_per_s"] = plainRate;
    state.counters["store_over_plain"] = storeRate / plainRate;
}
BENCHMARK(BM_StoreVersusPlainSqlite)->Arg(12)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// How long postQueue holds one commit of 256 records (the most that wait in memory), over enough
// commits to fill the write-ahead log several times, in the same directory as the store comparison.
// The longest commit is what a kill can cost beyond the time to log those records: while it runs,
// the records logged meanwhile wait in memory.
void BM_CommitPause(benchmark::State& state) {
    std::vector<brindlestat::QVStatsClientEvent> batch(QVStats::kMaxPendingRecords);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        batch[i].isCachable = true;
        batch[i].userParams = {{"event_id", "home_mediaSource_select"},
                               {"uts", "1767225600000"},
                               {"network", "WIFI"},
                               {"ex", applicationAttributes(static_cast<int>(i))}};
    }
    std::vector<double> millis;
    for (auto _ : state) {
        BenchPlatform bench(storeComparisonRoot());
        brindlestat::QVStatsDatabase store(bench.dbPath().parent_path(), nullptr);
        for (int commit = 0; commit < 300; ++commit) {
            const auto start = Clock::now();
            store.insertLogs(batch);
            millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    state.counters["median_ms"] = percentile(millis, 0.5);
    state.counters["p99_ms"] = percentile(millis, 0.99);
    state.counters["max_ms"] = percentile(millis, 1.0);
}
BENCHMARK(BM_CommitPause)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reference server as a child process on an ephemeral loopback port.
class ServerProcess {
  public:
    ServerProcess() {
        std::string binary;
        if (const char* given = std::getenv("LUMORA_SERVER_BINARY")) {
            binary = given;
        } else {
            std::error_code ec;
            binary =
                (fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "server/lumora-server")
                    .string();
        }
        if (!fs::exists(binary)) {
            return;
        }
        std::random_device rd;
        dataDir_ = fs::temp_directory_path() / ("lumora-bench-server-" + std::to_string(rd()));
        fs::create_directories(dataDir_);
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args{binary, "--port", "0", "--data", dataDir_.string()};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const bool started = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c = 0;
        while (started && ::read(out[0], &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        ::close(out[0]);
        const auto colon = line.rfind(':');
        if (started && colon != std::string::npos) {
            url_ = "http://127.0.0.1:" + line.substr(colon + 1) + "/sdk-log";
        }
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dataDir_, ec);
    }
    const std::string& url() const { return url_; }

  private:
    pid_t pid_ = -1;
    fs::path dataDir_;
    std::string url_;
};

// One 200-record batch from the store to the reference server and back (HTTP exchange, the server's
// checks and storage, and the deletion of the accepted records).
void BM_Upload200ToReferenceServer(benchmark::State& state) {
    ServerProcess server;
    if (server.url().empty()) {
        state.SkipWithError("no reference server (set LUMORA_SERVER_BINARY)");
        return;
    }
    BenchPlatform bench(fastRoot());
    auto client = setUpClient(server.url());
    client->forceUpload();  // "sdk_app_started" out of the way
    client->waitUntilIdle();
    nlohmann::json record =
        brindlestat::QVStatsClientEvent::createEventForBrindleStat(
            "home_mediaSource_select", nullptr, applicationAttributes(0), std::nullopt, true)
            .userParams;
    const std::string params = brindlestat::QVStatsUtils::stringify(record);
    for (auto _ : state) {
        state.PauseTiming();
        std::string sql = "begin;";
        for (int i = 0; i < 200; ++i) {
            sql += "insert into trans_logs (cacheable, params) values (1, '" + params + "');";
        }
        sql += "commit;";
        sqlite3* db = nullptr;
        sqlite3_open(bench.dbPath().c_str(), &db);
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        state.ResumeTiming();
        client->forceUpload();
        client->waitUntilIdle();
    }
    if (client->database().logsCount() != 0) {
        state.SkipWithError("the server did not accept every batch");
    }
}
BENCHMARK(BM_Upload200ToReferenceServer)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
