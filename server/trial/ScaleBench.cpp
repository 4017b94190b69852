// Scale benchmark, side by side in one run: status polls per second for one SQLite process, for one and
// two API processes on PostgreSQL reached directly, and for two API processes behind nginx on one port (the
// deployment's front); tasks finished per minute with one and two worker processes (stage time zero). Every
// server is a separate process; the clients run in this process.
//
//   server_scale_bench --server PATH/lumora-server --postgres "host=... user=..." [--seconds 5]
//                      [--clients 16] [--tasks 2000] [--work-tasks 40]

#include <httplib.h>
#include <signal.h>

#include <pqxx/pqxx>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>

#include "Ids.h"
#include "LumoraBuildPaths.h"
#include "Processes.h"
#include "Store.h"

using namespace refserver;
using namespace refserver::trial;
using Clock = std::chrono::steady_clock;

namespace {

// seconds is the length of each measured poll window, clients the number of polling threads, tasks
// how many finished tasks are seeded for polling, and workTasks how many photos are submitted for
// the worker figures.
struct Settings {
    std::string server;
    std::string postgres;
    int seconds = 5;
    int clients = 16;
    int tasks = 2000;
    int workTasks = 40;
};

// A seeded task's id together with its device; a status poll sends both.
struct Task {
    std::string id;
    std::string device;
};

std::filesystem::path freshDir() {
    // A new directory under the temp directory with a random suffix holds one run's data files;
    // each caller removes it afterwards.
    const auto dir = std::filesystem::temp_directory_path() / ("lumora-bench-" + randomHex(4));
    std::filesystem::create_directories(dir);
    return dir;
}

// Stores finished tasks straight into the database, as a busy service would hold them.
std::vector<Task> seedTasks(const std::string& database, int count) {
    std::string error;
    // database is a store connection string: "sqlite:" and a file path, or a PostgreSQL key=value
    // string. Every task gets the same timestamp, a device cycling through bench-0 to bench-99
    // (task 250 is bench-50) and four result entries with random file names, so polls find
    // finished tasks with full records.
    auto store = openStore(database, error);
    if (!store) {
        throw std::runtime_error(error);
    }
    TaskIdGenerator ids;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::vector<Task> tasks;
    for (int i = 0; i < count; ++i) {
        TaskRecord task;
        task.id = ids.next(now);
        task.device = "bench-" + std::to_string(i % 100);
        task.createdMs = now;
        task.outcome = Outcome::Succeeded;
        task.finishedMs = now;
        task.request = "{}";
        for (int p = 0; p < 4; ++p) {
            task.results.push_back({"sticker_" + std::to_string(p + 1), randomHex(16) + ".jpg", 100000});
        }
        if (!store->insertTask(task)) {
            throw std::runtime_error("cannot store the benchmark's tasks");
        }
        tasks.push_back({task.id, task.device});
    }
    return tasks;
}

// CPU seconds (user and system) a process has used; 0 when it is gone.
double cpuSeconds(const std::string& pid) {
    // PID may also be "self". Fields are counted after the last ')', since the command name in
    // parentheses may hold spaces or parentheses; substr(close + 2) starts at field 3, and fields
    // 14 and 15 are user and system time in clock ticks. With 250 and 50 ticks at 100 ticks per
    // second the result is 3.0. A vanished process leaves the text empty and gives 0.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of every process on the machine whose name starts with `prefix`.
double cpuSecondsOf(const std::string& prefix) {
    // Only numeric /proc entries are processes; the name compared comes from comm, so "postgres"
    // matches every PostgreSQL backend and "nginx" the master and its workers. A process that
    // exits between the listing and the read adds 0.
    double total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) == 0) {
            total += cpuSeconds(pid);
        }
    }
    return total;
}

// Cumulative CPU seconds at one moment; only the difference between two samples is a measurement.
struct CpuSample {
    double clients = 0;
    double servers = 0;
    double postgres = 0;
    double nginx = 0;
};

CpuSample sampleCpu(const std::vector<pid_t>& servers) {
    CpuSample sample;
    // "self" is this benchmark process, so the clients figure covers every polling thread plus the
    // main thread that samples.
    sample.clients = cpuSeconds("self");
    for (const pid_t pid : servers) {
        sample.servers += cpuSeconds(std::to_string(pid));
    }
    sample.postgres = cpuSecondsOf("postgres");
    sample.nginx = cpuSecondsOf("nginx");
    return sample;
}

double pollsPerSecond(const std::vector<int>& ports, const std::vector<pid_t>& pids,
                      const std::vector<Task>& tasks, const Settings& settings) {
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};
    std::atomic<long> failed{0};
    std::vector<std::thread> clients;
    // Client c connects to ports[c % ports.size()], so with 16 clients and two ports each server
    // gets eight keep-alive connections; seeding the generator with c makes each thread's task
    // sequence the same on every run.
    for (int c = 0; c < settings.clients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", ports[static_cast<std::size_t>(c) % ports.size()]);
            client.set_keep_alive(true);
            std::mt19937 random(static_cast<unsigned>(c));
            while (!stop.load()) {
                const Task& task = tasks[random() % tasks.size()];
                const auto result = client.Get("/interaiimg/api/sticker/status/" + task.id +
                                               "?imei=" + task.device + "&detail=false");
                (result && result->status == 200 ? answered : failed).fetch_add(1);
            }
        });
    }
    // Warm-up, then the measured window.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Counting starts after the half-second warm-up, so connection setup is left out of the
    // figure; failed counts the whole run, warm-up included.
    const long before = answered.load();
    const auto start = Clock::now();
    const CpuSample cpuBefore = sampleCpu(pids);
    std::this_thread::sleep_for(std::chrono::seconds(settings.seconds));
    const long during = answered.load() - before;
    const CpuSample cpuAfter = sampleCpu(pids);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Microseconds of CPU per answered poll: with 50000 polls in the window and 2.5 CPU seconds
    // used by the servers, 2.5 × 1e6 / 50000 gives 50 us. max(1, ...) keeps a window with no
    // answers from dividing by zero.
    const double perPoll = 1e6 / static_cast<double>(std::max(1L, during));
    std::printf(
        "    CPU per poll: clients %.0f us, lumora-server %.0f us, PostgreSQL %.0f us, nginx %.0f us\n",
        (cpuAfter.clients - cpuBefore.clients) * perPoll, (cpuAfter.servers - cpuBefore.servers) * perPoll,
        (cpuAfter.postgres - cpuBefore.postgres) * perPoll, (cpuAfter.nginx - cpuBefore.nginx) * perPoll);
    // The threads must be joined before returning, because they hold references to this frame's
    // atomics and to ports and tasks.
    stop = true;
    for (auto& client : clients) {
        client.join();
    }
    if (failed.load() > 0) {
        std::fprintf(stderr, "  (%ld polls failed)\n", failed.load());
    }
    // The rate divides by the elapsed time measured from start, not by settings.seconds.
    return during / seconds;
}

double sqlitePolls(const Settings& settings) {
    const auto dir = freshDir();
    const auto tasks = seedTasks("sqlite:" + (dir / "lumora.db").string(), settings.tasks);
    double rate = 0;
    {
        // The server lives only in this block, so it has been stopped and waited for before its
        // data directory is removed. Port 0 lets it pick its own port, read back from its first
        // output line.
        ServerProcess server(settings.server,
                             {"--port", "0", "--data", dir.string(), "--stage-seconds", "0"});
        const int port = server.waitForPort();
        rate = pollsPerSecond({port}, {server.pid()}, tasks, settings);
    }
    std::filesystem::remove_all(dir);
    return rate;
}

// API processes on one database and file directory, stopped when the object goes.
struct ApiProcesses {
    // Processes start one after another, each waiting for its "listening on" line before the next
    // begins; destroying servers terminates and waits for each in turn.
    ApiProcesses(const Settings& settings, const ScratchDatabase& database, const std::filesystem::path& dir,
                 int count) {
        for (int i = 0; i < count; ++i) {
            servers.push_back(std::make_unique<ServerProcess>(
                settings.server, std::vector<std::string>{"--port", "0", "--data", dir.string(), "--database",
                                                          database.connection(), "--role", "api"}));
            ports.push_back(servers.back()->waitForPort());
            pids.push_back(servers.back()->pid());
        }
    }
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::vector<int> ports;
    std::vector<pid_t> pids;
};

// A port that was free a moment ago.
int freePort() {
    // Binding port 0 on loopback lets the kernel choose a port, read back with getsockname;
    // closing the socket releases it for nginx. The result is -1 when bind or getsockname fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// Starts nginx in front of `apiPorts` (the deployment's configuration) and waits until it answers.
std::unique_ptr<ServerProcess> startNginx(const std::filesystem::path& dir, int port,
                                          const std::vector<int>& apiPorts) {
    // The script receives the directory, the front port and each API port as arguments and must
    // exit 0; nginx then runs with that directory as prefix and reads nginx.conf from it.
    std::string command = "bash " + std::string(LUMORA_SOURCE_DIR) + "/server/scripts/nginx-front.sh " +
                          dir.string() + " " + std::to_string(port);
    for (const int api : apiPorts) {
        command += " " + std::to_string(api);
    }
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("cannot write the nginx configuration");
    }
    auto nginx = std::make_unique<ServerProcess>(
        "/usr/sbin/nginx", std::vector<std::string>{"-p", dir.string(), "-e", (dir / "error.log").string(),
                                                    "-c", (dir / "nginx.conf").string()});
    // Up to 100 probes 100 ms apart, about ten seconds, until GET /remote-config answers 200
    // through nginx.
    for (int i = 0; i < 100; ++i) {
        httplib::Client probe("127.0.0.1", port);
        if (const auto answer = probe.Get("/remote-config"); answer && answer->status == 200) {
            return nginx;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("nginx did not answer");
}

// Two API processes on PostgreSQL, reached through nginx on one port.
double nginxPolls(const Settings& settings) {
    // Declaration order sets teardown: the inner block stops nginx first, then the API processes;
    // the directory is removed next, and the database is dropped last, when database goes out of
    // scope.
    ScratchDatabase database(settings.postgres, "lumora_bench");
    const auto dir = freshDir();
    const auto tasks = seedTasks(database.connection(), settings.tasks);
    double rate = 0;
    {
        const ApiProcesses api(settings, database, dir, 2);
        const int front = freePort();
        const auto nginx = startNginx(dir / "nginx", front, api.ports);
        rate = pollsPerSecond({front}, api.pids, tasks, settings);
    }
    std::filesystem::remove_all(dir);
    return rate;
}

double postgresPolls(const Settings& settings, int processes) {
    ScratchDatabase database(settings.postgres, "lumora_bench");
    const auto dir = freshDir();
    const auto tasks = seedTasks(database.connection(), settings.tasks);
    double rate = 0;
    {
        // processes API servers share one scratch database and are polled directly, the clients
        // spread over their ports.
        const ApiProcesses api(settings, database, dir, processes);
        rate = pollsPerSecond(api.ports, api.pids, tasks, settings);
    }
    std::filesystem::remove_all(dir);
    return rate;
}

// Tasks are queued first; the clock runs from the workers' start until none is pending.
double tasksPerMinute(const Settings& settings, int workers) {
    ScratchDatabase database(settings.postgres, "lumora_bench");
    const auto dir = freshDir();
    const std::vector<std::string> common = {
        "--data", dir.string(), "--database", database.connection(), "--stage-seconds", "0"};
    // with appends the shared arguments, so every process of the run uses the same data directory,
    // database and stage time.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), common.begin(), common.end());
        return args;
    };
    double rate = 0;
    {
        // Only the API process is given a port; the workers are started with role worker and the
        // shared arguments alone.
        ServerProcess api(settings.server, with({"--port", "0", "--role", "api"}));
        const int port = api.waitForPort();
        // Every submission goes through the API before any worker exists, so all workTasks tasks
        // are pending when the clock starts; devices cycle bench-0 to bench-9 and each photo
        // differs by its seed.
        for (int i = 0; i < settings.workTasks; ++i) {
            if (!submitSticker(port, "bench-" + std::to_string(i % 10), samplePhoto(i))) {
                throw std::runtime_error("a submission was refused");
            }
        }
        pqxx::connection db(database.connection());
        // The clock starts just before the workers are launched, so their start-up counts in the
        // time.
        const auto start = Clock::now();
        std::vector<std::unique_ptr<ServerProcess>> running;
        for (int i = 0; i < workers; ++i) {
            running.push_back(std::make_unique<ServerProcess>(settings.server, with({"--role", "worker"})));
        }
        for (;;) {
            pqxx::nontransaction tx(db);
            // Checks the tasks table every 20 ms until no row has outcome 'pending'.
            if (tx.exec("SELECT COUNT(*) FROM tasks WHERE outcome = 'pending'")[0][0].as<int>() == 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double workerCpu = 0;
        // Worker CPU is read while the workers still run; once they are destroyed and reaped their
        // /proc entries are gone and would give 0.
        for (const auto& worker : running) {
            workerCpu += cpuSeconds(std::to_string(worker->pid()));
        }
        std::printf("    worker CPU per task %.2f s\n", workerCpu / settings.workTasks);
        // For 40 tasks done in 12 s the rate is 60 × 40 / 12 = 200 tasks per minute.
        rate = 60.0 * settings.workTasks / seconds;
    }
    std::filesystem::remove_all(dir);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    // LUMORA_POSTGRES gives the default connection string; a --postgres option replaces it.
    if (const char* env = std::getenv("LUMORA_POSTGRES")) {
        settings.postgres = env;
    }
    try {
        // Options are read as name and value pairs; std::stoi throwing on a non-number is caught
        // below and exits with 2, as does an unknown option.
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string arg = argv[i];
            const std::string value = argv[i + 1];
            if (arg == "--server") {
                settings.server = value;
            } else if (arg == "--postgres") {
                settings.postgres = value;
            } else if (arg == "--seconds") {
                settings.seconds = std::stoi(value);
            } else if (arg == "--clients") {
                settings.clients = std::stoi(value);
            } else if (arg == "--tasks") {
                settings.tasks = std::stoi(value);
            } else if (arg == "--work-tasks") {
                settings.workTasks = std::stoi(value);
            } else {
                std::cerr << "scale bench: unknown option " << arg << "\n";
                return 2;
            }
        }
    } catch (const std::exception&) {
        std::cerr << "a number was expected after an option\n";
        return 2;
    }
    if (settings.server.empty() || settings.postgres.empty()) {
        std::cerr
            << "usage: server_scale_bench --server PATH --postgres CONNECTION [--seconds S] [--clients N] "
               "[--tasks N] [--work-tasks N]\n";
        return 2;
    }
    // With SIGPIPE ignored, a write to a socket the peer has closed fails with an error instead of
    // ending the benchmark.
    signal(SIGPIPE, SIG_IGN);
    try {
        std::printf("machine: %u hardware threads; %d keep-alive clients, %d stored tasks, %d s per figure\n",
                    std::thread::hardware_concurrency(), settings.clients, settings.tasks, settings.seconds);
        std::printf("status polls per second (GET .../status/<id>?detail=false):\n");
        std::printf("  SQLite, 1 process (role all)\n");
        std::printf("    %.0f polls/s\n", sqlitePolls(settings));
        std::printf("  PostgreSQL, 1 API process reached directly\n");
        const double direct = postgresPolls(settings, 1);
        std::printf("    %.0f polls/s\n", direct);
        std::printf("  PostgreSQL, 2 API processes\n");
        std::printf("    %.0f polls/s\n", postgresPolls(settings, 2));
        std::printf("  PostgreSQL, 2 API processes behind nginx (one port)\n");
        // direct is kept for the ratio printed with this figure; max(1.0, direct) keeps the ratio
        // finite when no poll was answered.
        const double fronted = nginxPolls(settings);
        std::printf("    %.0f polls/s (%.2f x one process reached directly)\n", fronted,
                    fronted / std::max(1.0, direct));
        std::printf("sticker tasks finished per minute (%d tasks queued, stage time 0):\n",
                    settings.workTasks);
        std::printf("  PostgreSQL, 1 worker\n");
        // Each figure builds and tears down its own servers, directory and scratch database, so
        // the figures run one after another and share no state.
        std::printf("    %.1f tasks/min\n", tasksPerMinute(settings, 1));
        std::printf("  PostgreSQL, 2 workers\n");
        std::printf("    %.1f tasks/min\n", tasksPerMinute(settings, 2));
    } catch (const std::exception& e) {
        std::cerr << "scale bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
