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
// Usage: telemetry_kill_trials [--trials N] [--seed S]
// Exits 1 when a committed record was lost.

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
#include "Platform/testing/VirtualTime.h"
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
constexpr std::size_t kMaxEvents = 20000;
// Every this many events one carries the mark the refusing collector refuses.
constexpr std::size_t kPoisonEvery = 1000;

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
    platform::installServices(
        platform::posix::makeServices(options, std::make_shared<platform::testing::ManualMainQueue>(clock)));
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
    // The trials look at a client that is running: the first upload's preparation (device
    // properties, the keychain, the HTTP engine) has been done.
    client->postQueue()->drain();
    for (std::size_t seq = 0; seq < kMaxEvents; ++seq) {
        json attributes{{"trial", trial}, {"seq", seq}};
        if (seq % kPoisonEvery == kPoisonEvery / 2) {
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

// The collector of the bad cases: answers 500, or refuses (400) every batch holding a marked record
// and takes the others, noting what it took.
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
                res.status = 400;
                std::lock_guard lock(mutex_);
                ++refusals_;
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
    void setMode(Mode mode) { mode_ = mode; }
    std::vector<std::pair<int, std::uint64_t>> takeTaken() {
        std::lock_guard lock(mutex_);
        return std::exchange(taken_, {});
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

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::string(argv[1]) == "--log") {
        return runLogger(argv[2], argv[3], argv[4], std::stoi(argv[5]));
    }
    if (argc >= 4 && std::string(argv[1]) == "--deliver") {
        return runDeliverer(argv[2], argv[3]);
    }
    int trials = 100;
    unsigned seed = std::random_device{}();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--trials") {
            trials = std::stoi(argv[i + 1]);
        } else if (flag == "--seed") {
            seed = static_cast<unsigned>(std::stoul(argv[i + 1]));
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
    const char* modeNames[] = {"200", "500", "no answer", "refuses one"};
    std::printf("seed %u, %d trials\n", seed, trials);

    for (int trial = 0; trial < trials; ++trial) {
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
            if (mode == 3 && seq % kPoisonEvery == kPoisonEvery / 2 && committed.count(seq) == 0) {
                ++totals.setAside;  // refused by the collector and set aside by the client
                continue;
            }
            if (committed.count(seq) == 0) {
                ++windowLost;
                oldestLostMs =
                    std::max(oldestLostMs, (static_cast<double>(killedAt) - acceptedAt[seq]) / 1e6);
            }
        }
        // Marked records the refusing collector answered 400 to are set aside by the client in that
        // run; they count as neither lost nor delivered.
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
    std::error_code ec;
    fs::remove_all(root, ec);
    std::printf(
        "\ntrials %d\naccepted %llu\ncommitted %llu\ndelivered %llu\ncommitted-but-lost %llu\n"
        "lost-in-window %llu (in %d trials; oldest lost event accepted %.2f ms before the kill)\n"
        "duplicated %llu\nmarked records refused and set aside %llu (refused batches %d)\n",
        trials, static_cast<unsigned long long>(totals.accepted),
        static_cast<unsigned long long>(totals.committed), static_cast<unsigned long long>(totals.delivered),
        static_cast<unsigned long long>(totals.committedLost),
        static_cast<unsigned long long>(totals.windowLost), totals.trialsWithWindowLoss, totals.windowMaxMs,
        static_cast<unsigned long long>(totals.duplicated), static_cast<unsigned long long>(totals.setAside),
        standIn.refusals());
    return totals.committedLost == 0 ? 0 : 1;
}
