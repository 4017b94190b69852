// Status-poll throughput with many keep-alive clients on loopback, and the memory the server takes to
// hold many tasks. Runs a server in-process on a temporary data directory.
//
//   server_bench [--tasks 10000] [--clients 50] [--seconds 5]

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Ids.h"
#include "ReferenceServer.h"

namespace {

// Reads the second field of /proc/self/statm, the resident set counted in pages, and converts it
// to bytes with the page size; if the file cannot be read, resident stays 0 and so does the
// result.
long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Counts only regular files directly inside dir, without descending into subdirectories;
// directory_iterator throws if dir does not exist.
std::uintmax_t directoryBytes(const std::filesystem::path& dir) {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            total += entry.file_size();
        }
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int taskCount = 10000;
    int clientCount = 50;
    double seconds = 5.0;
    // Options are read as flag and value pairs, so an unknown flag skips its value and a trailing
    // flag without a value is ignored; std::stoi and std::stod throw on a value that is not a
    // number.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--tasks") {
            taskCount = std::stoi(argv[i + 1]);
        } else if (arg == "--clients") {
            clientCount = std::stoi(argv[i + 1]);
        } else if (arg == "--seconds") {
            seconds = std::stod(argv[i + 1]);
        }
    }

    // The random suffix keeps separate runs from sharing a data directory; the directory is
    // removed once polling ends.
    const auto dir = std::filesystem::temp_directory_path() / ("refserver-bench-" + refserver::randomHex(6));
    refserver::ServerOptions options;
    options.dataDir = dir;
    options.stageSeconds = 0;
    // Each client holds one connection open for the whole run, so the server gets one thread per
    // client plus eight more.
    options.threads = clientCount + 8;
    refserver::ReferenceServer server(options);
    if (const auto error = server.start()) {
        std::fprintf(stderr, "server_bench: %s\n", error->c_str());
        return 1;
    }

    // Memory: tasks as the submission path stores them, each with one input and four result pictures.
    const long before = residentBytes();
    // Both baselines are taken after the server has started, so the figures below cover only what
    // the inserted tasks add; the differences can be negative, which is why they are printed with
    // a sign.
    const auto dbBefore = directoryBytes(dir);
    refserver::TaskIdGenerator ids;
    struct Polled {
        std::string id;
        std::string device;
    };
    std::vector<Polled> tasks;
    tasks.reserve(static_cast<std::size_t>(taskCount));
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const auto insertStart = std::chrono::steady_clock::now();
    for (int i = 0; i < taskCount; ++i) {
        refserver::TaskRecord task;
        task.id = ids.next(now);
        // Spreads the tasks over 200 device names, for example task 205 goes to bench-device-5.
        task.device = "bench-device-" + std::to_string(i % 200);
        task.kind = refserver::GenerationKind::Sticker;
        task.tagId = "stickers";
        task.title = "Pop Art Stickers";
        task.createdMs = now;
        task.outcome = refserver::Outcome::Succeeded;
        task.request = R"({"prompt":"a girl,4k","modelId":"sticker-pop","style":"pop art"})";
        task.inputs.push_back({"photo_1", refserver::randomHex(16) + ".jpg", 200000});
        for (int r = 1; r <= 4; ++r) {
            task.results.push_back(
                {"sticker_" + std::to_string(r), refserver::randomHex(16) + ".jpg", 300000});
        }
        if (!server.store().insertTask(task)) {
            std::fprintf(stderr, "server_bench: insert failed\n");
            return 1;
        }
        // Keeps only the id and the device, the two values the status URL needs.
        tasks.push_back({task.id, task.device});
    }
    const double insertSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - insertStart).count();
    const long after = residentBytes();
    const auto dbAfter = directoryBytes(dir);
    std::printf("tasks: %d stored in %.2f s\n", taskCount, insertSeconds);
    // Dividing by 1 << 20 gives MiB, for example 20 MiB of growth over 10000 tasks prints about
    // 2097 bytes per task.
    std::printf("resident memory: %+.1f MiB for %d tasks (%.0f bytes per task)\n",
                static_cast<double>(after - before) / (1 << 20), taskCount,
                static_cast<double>(after - before) / taskCount);
    std::printf("database on disk: %+.1f MiB (%.0f bytes per task)\n",
                static_cast<double>(dbAfter - dbBefore) / (1 << 20),
                static_cast<double>(dbAfter - dbBefore) / taskCount);

    // Throughput: every client keeps one connection and polls random tasks.
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::atomic<long> answered{0};
    std::atomic<long> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < clientCount; ++c) {
        // Captures the shared atomics and the task list by reference but c by value, which seeds
        // each client's generator so a run repeats the same sequence of picks.
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            std::mt19937 random(static_cast<unsigned>(c));
            std::uniform_int_distribution<std::size_t> pick(0, tasks.size() - 1);
            // Clients wait here so that all of them begin polling when the timer starts.
            while (!go.load()) {
                std::this_thread::yield();
            }
            while (!done.load()) {
                const auto& task = tasks[pick(random)];
                const auto result =
                    client.Get("/interaiimg/api/sticker/status/" + task.id + "?imei=" + task.device +
                               "&detail=false&client=mobile&product=pictavo");
                // A transport error (an empty result) and a status other than 200 both count as
                // failed.
                if (result && result->status == 200) {
                    answered.fetch_add(1);
                } else {
                    failed.fetch_add(1);
                }
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    go.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    done.store(true);
    for (auto& t : clients) {
        t.join();
    }
    // Measured after the joins, so polls that were still running when done was set are inside both
    // the count and the elapsed time.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("status polls: %ld answered, %ld failed in %.2f s with %d keep-alive clients: %.0f polls/s\n",
                answered.load(), failed.load(), elapsed, clientCount,
                static_cast<double>(answered.load()) / elapsed);

    server.stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    // The exit status is 1 if any poll failed, even when the throughput figure looks normal.
    return failed.load() == 0 ? 0 : 1;
}
