// Kill trials of the analytics library: a child process logs events as fast as it can while the
// collector answers 200 (the reference server), 500, nothing at all, or refuses every batch holding
// one marked record; it is killed with SIGKILL at a random moment. A second child then starts over
// the same data against the reference server and uploads until the store is empty. The program
// counts, over all trials:
//   accepted            events whose onEvent had returned before the kill
//   committed           accepted events whose record was in trans.db at the kill (or delivered)
//   delivered           distinct events the collectors received
//   committed-but-lost  committed records that never arrived (must be 0)
//   lost-in-window      accepted events not yet committed at the kill, and how old the oldest was
//   duplicated          events received more than once (at-least-once delivery)
//
// The request monitor is tried the same way (see runMonitorTrials).
//
// Usage: telemetry_kill_trials [--trials N] [--seed S] [--only analytics|monitor]
// Exits 1 when a committed record or event was lost.

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "LumoraBuildPaths.h"
#include "Platform/Console.h"
#include "Platform/posix/PosixPlatform.h"
#include "Platform/testing/Fakes.h"
#include "Platform/testing/VirtualTime.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "QVRequestMonitor/QVRequestMonitorDatabase.h"
#include "QVRequestMonitor/QVRequestMonitorUploader.h"
#include "brindlestat/QVStats.h"
#include "brindlestat/QVStatsDatabase.h"
#include "brindlestat/QVStatsUtils.h"
#include "tests/support/ReferenceServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kEventName = "kill_trial";
// Events one trial logs at most; the child then waits to be killed.
constexpr std::size_t kMaxEvents = 60000;
// Every this many events one carries the mark the refusing collector refuses, the first early
// enough to be in the first batch the logging child sends (a batch holds at most 200 records, so
// no batch holds two).
constexpr std::size_t kPoisonEvery = 250;
constexpr std::size_t kPoisonFirst = 5;

bool isPoison(std::uint64_t seq) {
    return seq % kPoisonEvery == kPoisonFirst;
}

// What the logging child shares with the program: how many events were accepted and when.
struct Shared {
    std::atomic<std::uint64_t> accepted;
    std::uint64_t acceptedAtNs[kMaxEvents];
};

std::uint64_t nowNs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count());
}

Shared* mapShared(const fs::path& file, bool create) {
    const int fd = ::open(file.c_str(), create ? (O_RDWR | O_CREAT | O_TRUNC) : O_RDWR, 0600);
    if (fd < 0) {
        return nullptr;
    }
    if (create && ::ftruncate(fd, sizeof(Shared)) != 0) {
        ::close(fd);
        return nullptr;
    }
    void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return memory == MAP_FAILED ? nullptr : static_cast<Shared*>(memory);
}

void installPlatform(const fs::path& dataDir) {
    platform::posix::PlatformOptions options;
    options.dataDir = dataDir / "data";
    options.keychainDir = dataDir / "keychain";
    options.resourcesDir = LUMORA_RESOURCES_DIR;
    auto clock = std::make_shared<platform::testing::VirtualClock>();
    auto services =
        platform::posix::makeServices(options, std::make_shared<platform::testing::ManualMainQueue>(clock));
    // The machine's own reachability is probed on the main queue, which the trials never run: the
    // collectors, all on loopback, count as reached over Wi-Fi.
    services.reachability = std::make_shared<platform::testing::FakeReachability>();
    platform::installServices(std::move(services));
    platform::Console::shared().setEcho(false);
}

std::shared_ptr<brindlestat::QVStats> startClient(const std::string& url) {
    auto client = brindlestat::QVStats::sharedInstance();
    client->setup([&](brindlestat::QVStats& stats) {
        stats.setAppKey("Pictavo_ios");
        stats.setReceiverUrl(url);
        stats.setUploadMinNum(1);
    });
    return client;
}

// The child that is killed: logs until it is.
int runLogger(const fs::path& dataDir, const fs::path& sharedFile, const std::string& url, int trial) {
    Shared* shared = mapShared(sharedFile, false);
    if (shared == nullptr) {
        return 2;
    }
    installPlatform(dataDir);
    auto client = startClient(url);
    // The trials look at a client that is running: the first upload (device properties, the
    // keychain, the HTTP engine's connection) has been answered, unless the collector never answers.
    client->waitUntilIdle(std::chrono::milliseconds(500));
    for (std::size_t seq = 0; seq < kMaxEvents; ++seq) {
        json attributes{{"trial", trial}, {"seq", seq}};
        if (isPoison(seq)) {
            attributes["poison"] = true;
        }
        client->onEvent(kEventName, attributes);
        shared->acceptedAtNs[seq] = nowNs();
        shared->accepted.store(seq + 1, std::memory_order_release);
    }
    for (;;) {
        ::pause();
    }
}

// The child of the next launch: uploads until nothing is stored.
int runDeliverer(const fs::path& dataDir, const std::string& url) {
    installPlatform(dataDir);
    auto client = startClient(url);
    const auto deadline = SteadyClock::now() + std::chrono::seconds(120);
    while (SteadyClock::now() < deadline) {
        client->waitUntilIdle(std::chrono::seconds(30));
        if (client->database().logsCount() == 0) {
            return 0;
        }
        client->forceUpload();
    }
    return 3;
}

// ----- the request monitor

constexpr const char* kMonitorApiPrefix = "/kill-trial/";
// Every this many reported requests one is an event the monitor must set aside itself.
constexpr std::size_t kMonitorMarkedEvery = 50;

std::string monitorApi(int trial, std::uint64_t seq) {
    return kMonitorApiPrefix + std::to_string(trial) + "/" + std::to_string(seq);
}

// (trial, seq) of a trial's api text; trial -1 for any other text.
std::pair<int, std::uint64_t> parseMonitorApi(const std::string& api) {
    if (api.rfind(kMonitorApiPrefix, 0) != 0) {
        return {-1, 0};
    }
    const auto rest = api.substr(std::strlen(kMonitorApiPrefix));
    const auto slash = rest.find('/');
    if (slash == std::string::npos) {
        return {-1, 0};
    }
    return {std::stoi(rest.substr(0, slash)), std::stoull(rest.substr(slash + 1))};
}

void startMonitor(const std::string& url) {
    auto& monitor = qvmonitor::QVRequestMonitor::sharedInstance();
    monitor.setMonitorServerAPI(url);
    monitor.setDeviceid("kill-trial-device");
    monitor.setMid("14.0");
    monitor.setKeyfrom("kill-trial");
    monitor.setProduct("pictavo");
    monitor.setModel("Desktop");
    monitor.setNetworkTypeBlock([] { return std::optional<std::string>("wifi"); });
    monitor.start();
}

// The monitor's child that is killed: reports requests until it is. With `marked`, every
// kMonitorMarkedEvery-th one has a negative response time, which the monitor sets aside before
// grouping; the events grouped with it must still arrive.
int runMonitorLogger(const fs::path& dataDir, const fs::path& sharedFile, const std::string& url, int trial,
                     bool marked) {
    Shared* shared = mapShared(sharedFile, false);
    if (shared == nullptr) {
        return 2;
    }
    installPlatform(dataDir);
    startMonitor(url);
    auto uploader = qvmonitor::QVRequestMonitorUploader::shared();
    // As for the analytics library, the trials look at a monitor that is running: its store is open.
    uploader->waitUntilIdle(std::chrono::seconds(5));
    for (std::size_t seq = 0; seq < kMaxEvents; ++seq) {
        json attributes{{"api", monitorApi(trial, seq)},
                        {"responseTime", 3},
                        {"startTime", 1700000000000ULL + seq},
                        {"result", seq % 2 == 0 ? "Succeed" : "Failed"}};
        if (marked && seq % kMonitorMarkedEvery == kMonitorMarkedEvery / 2) {
            attributes["responseTime"] = -1;
        }
        uploader->uploadWithAttributes(attributes);
        shared->acceptedAtNs[seq] = nowNs();
        shared->accepted.store(seq + 1, std::memory_order_release);
        // A captured request is at least a round trip: a busy application makes a few hundred a
        // second; the trial makes a thousand.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (;;) {
        ::pause();
    }
}

// The monitor's child of the next launch: sends what the store holds until it is empty.
int runMonitorDeliverer(const fs::path& dataDir, const std::string& url) {
    installPlatform(dataDir);
    const auto deadline = SteadyClock::now() + std::chrono::seconds(120);
    while (SteadyClock::now() < deadline) {
        startMonitor(url);
        qvmonitor::QVRequestMonitor::waitUntilIdle(std::chrono::seconds(30));
        const bool empty =
            qvmonitor::QVRequestMonitorUploader::shared()->database().getPendingEvents().empty();
        qvmonitor::QVRequestMonitor::resetForTesting();
        if (empty) {
            return 0;
        }
    }
    return 3;
}

// The seqs of the trial's events in a monitor store file.
std::multiset<std::uint64_t> storedMonitorSeqs(const fs::path& dbPath, int trial) {
    std::multiset<std::uint64_t> seqs;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "select content from monitor_requests", -1, &statement, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                const auto content = json::parse(text != nullptr ? text : "", nullptr, false);
                if (content.is_object() && content.contains("api") && content["api"].is_string()) {
                    const auto [t, seq] = parseMonitorApi(content["api"].get<std::string>());
                    if (t == trial) {
                        seqs.insert(seq);
                    }
                }
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return seqs;
}

// The seqs of the trial's records in a trans.db file.
std::multiset<std::uint64_t> storedSeqs(const fs::path& dbPath, int trial) {
    std::multiset<std::uint64_t> seqs;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "select params from trans_logs", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                const auto params = json::parse(text != nullptr ? text : "", nullptr, false);
                if (params.is_object() && params.value("event_id", "") == kEventName &&
                    params["ex"].value("trial", -1) == trial) {
                    seqs.insert(params["ex"]["seq"].get<std::uint64_t>());
                }
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return seqs;
}

// The collector of the bad cases: answers 500, or refuses every batch holding a marked record (400,
// 413 or 422 by turns) and takes the others, noting what it took.
class StandInCollector {
  public:
    enum class Mode { Fail, RefuseMarked };

    StandInCollector() {
        server_.Post("/sdk-log", [this](const httplib::Request& req, httplib::Response& res) {
            if (mode_ == Mode::Fail) {
                res.status = 500;
                return;
            }
            std::string s;
            for (std::size_t start = 0; start <= req.body.size();) {
                auto end = req.body.find('&', start);
                end = end == std::string::npos ? req.body.size() : end;
                const auto pair = req.body.substr(start, end - start);
                if (pair.rfind("s=", 0) == 0) {
                    s = brindlestat::QVStatsUtils::decodeFromPercentEscapeString(pair.substr(2));
                }
                start = end + 1;
            }
            const auto document = json::parse(s, nullptr, false);
            if (!document.is_object() || s.find("\"poison\"") != std::string::npos) {
                static constexpr int kRefusals[] = {400, 413, 422};
                std::lock_guard lock(mutex_);
                res.status = kRefusals[refusals_ % 3];
                ++refusals_;
                // A batch of the marked record alone: the client sets that record aside.
                if (document.is_object() && document["batchLog"].size() == 1) {
                    const auto& ex = document["batchLog"][0]["ex"];
                    refusedAlone_.emplace_back(ex.value("trial", -1), ex.value("seq", 0));
                }
                return;
            }
            std::lock_guard lock(mutex_);
            for (const auto& record : document["batchLog"]) {
                if (record.value("event_id", "") == kEventName) {
                    taken_.emplace_back(record["ex"].value("trial", -1), record["ex"].value("seq", 0));
                }
            }
            res.status = 200;
        });
        // The monitor's uploads meet a collector that is down. The body is read as it comes (the
        // server's own form parsing would refuse the monitor's compact closing line with a 400).
        server_.Post("/monitor/api-monitor",
                     [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
                         read([](const char*, std::size_t) { return true; });
                         res.status = 500;
                     });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~StandInCollector() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/sdk-log"; }
    std::string monitorUrl() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/monitor/api-monitor";
    }
    void setMode(Mode mode) { mode_ = mode; }
    std::vector<std::pair<int, std::uint64_t>> takeTaken() {
        std::lock_guard lock(mutex_);
        return std::exchange(taken_, {});
    }
    // The records refused in a batch of their own since the last call.
    std::vector<std::pair<int, std::uint64_t>> takeRefusedAlone() {
        std::lock_guard lock(mutex_);
        return std::exchange(refusedAlone_, {});
    }
    int refusals() const {
        std::lock_guard lock(mutex_);
        return refusals_;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<Mode> mode_{Mode::Fail};
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::uint64_t>> taken_;
    std::vector<std::pair<int, std::uint64_t>> refusedAlone_;
    int refusals_ = 0;
};

// A loopback port that takes connections into its backlog and never answers.
class SilentPort {
  public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 64) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentPort() { ::close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/sdk-log"; }
    std::string monitorUrl() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/monitor/api-monitor";
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

pid_t spawnSelf(const std::vector<std::string>& args) {
    std::vector<std::string> all{"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Totals {
    std::uint64_t accepted = 0, committed = 0, delivered = 0, committedLost = 0, windowLost = 0,
                  duplicated = 0, setAside = 0;
    double windowMaxMs = 0;
    int trialsWithWindowLoss = 0;
};

// The monitor's trials: the same kills, with requests reported while the collector answers 200 (the
// reference server), 500, nothing, or while some events are ones the monitor sets aside itself.
int runMonitorTrials(int trials, std::mt19937& random, const fs::path& root, const std::string& goodUrl,
                     const StandInCollector& standIn, const SilentPort& silent) {
    auto& reference = pictavo::testing::ReferenceServer::shared();
    std::uniform_int_distribution<int> killAfterMs(20, 400);
    const fs::path sharedFile = root / "shared";
    std::int64_t afterEvent = 0;
    Totals totals;
    std::uint64_t droppedByBound = 0;
    const char* modeNames[] = {"200", "500", "no answer", "sets aside"};
    std::printf("\nrequest monitor, %d trials\n", trials);
    for (int trial = 0; trial < trials; ++trial) {
        const int mode = trial % 4;
        const std::string url = mode == 1 ? standIn.monitorUrl() : mode == 2 ? silent.monitorUrl() : goodUrl;
        const fs::path dataDir = root / ("monitor-trial-" + std::to_string(trial));
        Shared* shared = mapShared(sharedFile, true);
        if (shared == nullptr) {
            return 2;
        }
        const pid_t logger = spawnSelf({"--monitor-log", dataDir.string(), sharedFile.string(), url,
                                        std::to_string(trial), mode == 3 ? "marked" : "plain"});
        for (int i = 0; i < 20000 && shared->accepted.load(std::memory_order_acquire) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
        ::kill(logger, SIGKILL);
        const std::uint64_t killedAt = nowNs();
        waitFor(logger);
        const std::uint64_t accepted = shared->accepted.load(std::memory_order_acquire);
        std::vector<std::uint64_t> acceptedAt(shared->acceptedAtNs, shared->acceptedAtNs + accepted);
        ::munmap(shared, sizeof(Shared));

        std::multiset<std::uint64_t> atKill;
        std::error_code walkError;
        for (const auto& entry : fs::recursive_directory_iterator(dataDir, walkError)) {
            if (entry.path().filename() == qvmonitor::QVRequestMonitorDatabase::kFileName) {
                atKill = storedMonitorSeqs(entry.path(), trial);
                break;
            }
        }
        const int delivererExit = waitFor(spawnSelf({"--monitor-deliver", dataDir.string(), goodUrl}));
        std::multiset<std::uint64_t> received;
        for (;;) {
            const auto answer = reference.getJson(
                "/admin/monitor?afterBatch=0&afterEvent=" + std::to_string(afterEvent) + "&limit=1000");
            if (!answer || !answer->contains("data")) {
                break;
            }
            const auto& events = (*answer)["data"]["events"];
            for (const auto& event : events) {
                afterEvent = std::max<std::int64_t>(afterEvent, event["id"].get<std::int64_t>());
                const auto [t, seq] = parseMonitorApi(event.value("api", ""));
                if (t == trial) {
                    received.insert(seq);
                }
            }
            if (events.size() < 1000) {
                break;
            }
        }
        std::set<std::uint64_t> delivered(received.begin(), received.end());
        std::set<std::uint64_t> committed(atKill.begin(), atKill.end());
        committed.insert(delivered.begin(), delivered.end());
        std::uint64_t committedLost = 0;
        for (const auto seq : atKill) {
            committedLost += delivered.count(seq) == 0 ? 1 : 0;
        }
        // Events set aside by the monitor's own check never reach the store; events older than the
        // oldest the store held were dropped by its bound; the others not stored are the window's.
        const std::uint64_t newestStored = committed.empty() ? 0 : *committed.rbegin();
        std::uint64_t windowLost = 0;
        double oldestLostMs = 0;
        for (std::uint64_t seq = 0; seq < accepted; ++seq) {
            if (committed.count(seq) != 0) {
                continue;
            }
            if (mode == 3 && seq % kMonitorMarkedEvery == kMonitorMarkedEvery / 2) {
                ++totals.setAside;
            } else if (!committed.empty() && seq < newestStored) {
                ++droppedByBound;
            } else {
                ++windowLost;
                oldestLostMs =
                    std::max(oldestLostMs, (static_cast<double>(killedAt) - acceptedAt[seq]) / 1e6);
            }
        }
        totals.accepted += accepted;
        totals.committed += committed.size();
        totals.delivered += delivered.size();
        totals.committedLost += committedLost;
        totals.windowLost += windowLost;
        totals.duplicated += received.size() - delivered.size();
        totals.windowMaxMs = std::max(totals.windowMaxMs, oldestLostMs);
        totals.trialsWithWindowLoss += windowLost > 0 ? 1 : 0;
        std::printf(
            "monitor trial %3d  %-10s accepted %5llu committed %5llu delivered %5llu lost-committed %llu "
            "lost-in-window %3llu (oldest %.2f ms) dup %llu%s\n",
            trial, modeNames[mode], static_cast<unsigned long long>(accepted),
            static_cast<unsigned long long>(committed.size()),
            static_cast<unsigned long long>(delivered.size()), static_cast<unsigned long long>(committedLost),
            static_cast<unsigned long long>(windowLost), oldestLostMs,
            static_cast<unsigned long long>(received.size() - delivered.size()),
            delivererExit == 0 ? "" : "  (the next launch did not empty the store)");
        std::fflush(stdout);
        std::error_code ec;
        fs::remove_all(dataDir, ec);
    }
    std::printf(
        "\nmonitor trials %d\naccepted %llu\ncommitted %llu\ndelivered %llu\ncommitted-but-lost %llu\n"
        "lost-in-window %llu (in %d trials; oldest lost event accepted %.2f ms before the kill)\n"
        "duplicated %llu\ndropped by the store's bound %llu\nset aside by the monitor's check %llu\n",
        trials, static_cast<unsigned long long>(totals.accepted),
        static_cast<unsigned long long>(totals.committed), static_cast<unsigned long long>(totals.delivered),
        static_cast<unsigned long long>(totals.committedLost),
        static_cast<unsigned long long>(totals.windowLost), totals.trialsWithWindowLoss, totals.windowMaxMs,
        static_cast<unsigned long long>(totals.duplicated), static_cast<unsigned long long>(droppedByBound),
        static_cast<unsigned long long>(totals.setAside));
    return totals.committedLost == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::string(argv[1]) == "--log") {
        return runLogger(argv[2], argv[3], argv[4], std::stoi(argv[5]));
    }
    if (argc >= 4 && std::string(argv[1]) == "--deliver") {
        return runDeliverer(argv[2], argv[3]);
    }
    if (argc >= 7 && std::string(argv[1]) == "--monitor-log") {
        return runMonitorLogger(argv[2], argv[3], argv[4], std::stoi(argv[5]),
                                std::string(argv[6]) == "marked");
    }
    if (argc >= 4 && std::string(argv[1]) == "--monitor-deliver") {
        return runMonitorDeliverer(argv[2], argv[3]);
    }
    int trials = 100;
    unsigned seed = std::random_device{}();
    std::string only;  // "analytics" or "monitor"; both when empty
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--trials") {
            trials = std::stoi(argv[i + 1]);
        } else if (flag == "--seed") {
            seed = static_cast<unsigned>(std::stoul(argv[i + 1]));
        } else if (flag == "--only") {
            only = argv[i + 1];
        }
    }
    auto& reference = pictavo::testing::ReferenceServer::shared();
    const std::string goodUrl = reference.baseUrl() + "/sdk-log";
    StandInCollector standIn;
    SilentPort silent;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMs(1, 60);

    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / ("lumora-kill-trials-" + std::to_string(rd()));
    fs::create_directories(root);
    const fs::path sharedFile = root / "shared";
    std::int64_t afterRecord = 0;
    Totals totals;
    // The marked records of the refusing trials: set aside (refused alone before the kill),
    // delivered (the kill came first; the next launch sent them to the good collector) or lost in
    // the window like any other record.
    struct {
        std::uint64_t accepted = 0, delivered = 0, inWindow = 0;
    } marked;
    const char* modeNames[] = {"200", "500", "no answer", "refuses one"};
    std::printf("seed %u, %d trials\n", seed, trials);

    const int analyticsTrials = only == "monitor" ? 0 : trials;
    for (int trial = 0; trial < analyticsTrials; ++trial) {
        const int mode = trial % 4;
        std::string url = goodUrl;
        if (mode == 1) {
            standIn.setMode(StandInCollector::Mode::Fail);
            url = standIn.url();
        } else if (mode == 2) {
            url = silent.url();
        } else if (mode == 3) {
            standIn.setMode(StandInCollector::Mode::RefuseMarked);
            url = standIn.url();
        }
        const fs::path dataDir = root / ("trial-" + std::to_string(trial));
        Shared* shared = mapShared(sharedFile, true);
        if (shared == nullptr) {
            std::fprintf(stderr, "cannot map %s\n", sharedFile.c_str());
            return 2;
        }
        const pid_t logger =
            spawnSelf({"--log", dataDir.string(), sharedFile.string(), url, std::to_string(trial)});
        // Once the child logs, it is killed at a random moment while it does.
        for (int i = 0; i < 20000 && shared->accepted.load(std::memory_order_acquire) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // A refusing collector is given longer: finding a refused record among 200 takes about
        // sixteen requests.
        const int killAfter = mode == 3 ? killAfterMs(random) * 5 : killAfterMs(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfter));
        ::kill(logger, SIGKILL);
        const std::uint64_t killedAt = nowNs();
        waitFor(logger);
        const std::uint64_t accepted = shared->accepted.load(std::memory_order_acquire);
        std::vector<std::uint64_t> acceptedAt(shared->acceptedAtNs, shared->acceptedAtNs + accepted);
        ::munmap(shared, sizeof(Shared));

        std::multiset<std::uint64_t> atKill;
        std::error_code walkError;
        for (const auto& entry : fs::recursive_directory_iterator(dataDir, walkError)) {
            if (entry.path().filename() == brindlestat::QVStatsDatabase::kFileName) {
                atKill = storedSeqs(entry.path(), trial);
                break;
            }
        }
        // Delivered before the kill: to the stand-in (refusing mode) or to the reference server.
        std::multiset<std::uint64_t> received;
        for (const auto& [t, seq] : standIn.takeTaken()) {
            if (t == trial) {
                received.insert(seq);
            }
        }
        std::set<std::uint64_t> refusedAlone;
        for (const auto& [t, seq] : standIn.takeRefusedAlone()) {
            if (t == trial) {
                refusedAlone.insert(seq);
            }
        }
        const int delivererExit = waitFor(spawnSelf({"--deliver", dataDir.string(), goodUrl}));
        for (;;) {
            const auto answer =
                reference.getJson("/admin/analytics?afterBatch=0&afterRecord=" + std::to_string(afterRecord) +
                                  "&limit=1000&event=" + kEventName);
            if (!answer || !answer->contains("data")) {
                break;
            }
            const auto& records = (*answer)["data"]["records"];
            for (const auto& record : records) {
                afterRecord = std::max<std::int64_t>(afterRecord, record["id"].get<std::int64_t>());
                const auto& ex = record["content"]["ex"];
                if (ex.value("trial", -1) == trial) {
                    received.insert(ex["seq"].get<std::uint64_t>());
                }
            }
            if (records.size() < 1000) {
                break;
            }
        }

        std::set<std::uint64_t> delivered(received.begin(), received.end());
        std::set<std::uint64_t> committed(atKill.begin(), atKill.end());
        committed.insert(delivered.begin(), delivered.end());
        std::uint64_t committedLost = 0;
        for (const auto seq : atKill) {
            committedLost += delivered.count(seq) == 0 ? 1 : 0;
        }
        std::uint64_t windowLost = 0;
        double oldestLostMs = 0;
        for (std::uint64_t seq = 0; seq < accepted; ++seq) {
            if (mode == 3 && isPoison(seq)) {
                ++marked.accepted;
                marked.delivered += delivered.count(seq);
            }
            if (committed.count(seq) == 0 && refusedAlone.count(seq) != 0) {
                ++totals.setAside;  // stored, refused alone by the collector and set aside by the client
                continue;
            }
            if (committed.count(seq) == 0) {
                marked.inWindow += mode == 3 && isPoison(seq) ? 1 : 0;
                ++windowLost;
                oldestLostMs =
                    std::max(oldestLostMs, (static_cast<double>(killedAt) - acceptedAt[seq]) / 1e6);
            }
        }
        // Marked records the refusing collector answered 400 to in a batch of their own were set
        // aside by the client in that run; they count as neither lost nor delivered. A marked record
        // that never reached the store is a loss of the window like any other.
        totals.accepted += accepted;
        totals.committed += committed.size();
        totals.delivered += delivered.size();
        totals.committedLost += committedLost;
        totals.windowLost += windowLost;
        totals.duplicated += received.size() - delivered.size();
        totals.windowMaxMs = std::max(totals.windowMaxMs, oldestLostMs);
        totals.trialsWithWindowLoss += windowLost > 0 ? 1 : 0;
        std::printf(
            "trial %3d  %-11s accepted %6llu committed %6llu delivered %6llu lost-committed %llu "
            "lost-in-window %4llu (oldest %.2f ms) dup %llu%s\n",
            trial, modeNames[mode], static_cast<unsigned long long>(accepted),
            static_cast<unsigned long long>(committed.size()),
            static_cast<unsigned long long>(delivered.size()), static_cast<unsigned long long>(committedLost),
            static_cast<unsigned long long>(windowLost), oldestLostMs,
            static_cast<unsigned long long>(received.size() - delivered.size()),
            delivererExit == 0 ? "" : "  (the next launch did not empty the store)");
        std::fflush(stdout);
        std::error_code ec;
        fs::remove_all(dataDir, ec);
    }
    int exitCode = 0;
    if (analyticsTrials > 0) {
        std::printf(
            "\ntrials %d\naccepted %llu\ncommitted %llu\ndelivered %llu\ncommitted-but-lost %llu\n"
            "lost-in-window %llu (in %d trials; oldest lost event accepted %.2f ms before the kill)\n"
            "duplicated %llu\nmarked records %llu: refused alone and set aside %llu, delivered %llu, "
            "lost in the window %llu (refused batches %d)\n",
            analyticsTrials, static_cast<unsigned long long>(totals.accepted),
            static_cast<unsigned long long>(totals.committed),
            static_cast<unsigned long long>(totals.delivered),
            static_cast<unsigned long long>(totals.committedLost),
            static_cast<unsigned long long>(totals.windowLost), totals.trialsWithWindowLoss,
            totals.windowMaxMs, static_cast<unsigned long long>(totals.duplicated),
            static_cast<unsigned long long>(marked.accepted),
            static_cast<unsigned long long>(totals.setAside),
            static_cast<unsigned long long>(marked.delivered),
            static_cast<unsigned long long>(marked.inWindow), standIn.refusals());
        exitCode = totals.committedLost == 0 ? 0 : 1;
    }
    if (only != "analytics") {
        const int monitorExit = runMonitorTrials(
            trials, random, root, reference.baseUrl() + "/monitor/api-monitor", standIn, silent);
        exitCode = std::max(exitCode, monitorExit);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return exitCode;
}
