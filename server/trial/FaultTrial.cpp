// Fault trial: two API processes and two workers on one PostgreSQL database and one file directory.
// Tasks are submitted through both API processes; one worker is killed with SIGKILL while it holds a task.
// Every task must end SUCCEEDED exactly once with its pictures present.
//
//   server_fault_trial --server PATH/lumora-server --postgres "host=... user=..." [--tasks 200]
//                      [--lease-seconds 3]
//
// --postgres names a PostgreSQL server where the trial may create (and afterwards drops) a database;
// LUMORA_POSTGRES is used when it is not given. Exits 0 only when no task is lost or finished twice.

#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "Ids.h"
#include "Processes.h"

using namespace refserver::trial;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
    std::string server;
    std::string postgres;
    int tasks = 200;
    double leaseSeconds = 3;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The task a worker process holds now, from its lease; empty when it holds none.
std::string heldBy(pqxx::connection& db, pid_t pid) {
    pqxx::nontransaction tx(db);
    const auto rows =
        tx.exec_params("SELECT id FROM tasks WHERE outcome = 'pending' AND lease_owner LIKE $1 LIMIT 1",
                       std::to_string(pid) + "-%");
    return rows.empty() ? std::string() : rows[0][0].as<std::string>();
}

int run(const Settings& settings) {
    ScratchDatabase database(settings.postgres, "lumora_trial");
    const auto dir = std::filesystem::temp_directory_path() / ("lumora-trial-" + refserver::randomHex(4));
    std::filesystem::create_directories(dir);
    const std::vector<std::string> common = {
        "--data",          dir.string(), "--database",      database.connection(),
        "--stage-seconds", "0",          "--lease-seconds", std::to_string(settings.leaseSeconds)};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), common.begin(), common.end());
        return args;
    };

    // The first process creates the schema; the others start together.
    ServerProcess apiA(settings.server, with({"--role", "api", "--port", "0"}));
    const int portA = apiA.waitForPort();
    ServerProcess apiB(settings.server, with({"--role", "api", "--port", "0"}));
    ServerProcess workerA(settings.server, with({"--role", "worker"}));
    ServerProcess workerB(settings.server, with({"--role", "worker"}));
    const int portB = apiB.waitForPort();
    if (portA <= 0 || portB <= 0 || workerA.readLine(std::chrono::seconds(60)).rfind("working as ", 0) != 0 ||
        workerB.readLine(std::chrono::seconds(60)).rfind("working as ", 0) != 0) {
        std::cerr << "fault trial: the servers did not start\n";
        return 2;
    }

    // Submissions alternate between the two API processes while the workers are already busy.
    const auto start = Clock::now();
    std::vector<std::string> ids;
    std::vector<int> submittedTo;
    int refused = 0;
    for (int i = 0; i < settings.tasks; ++i) {
        const int port = i % 2 == 0 ? portA : portB;
        const auto id = submitSticker(port, "trial-" + std::to_string(i % 7), samplePhoto(i));
        if (id && !id->empty()) {
            ids.push_back(*id);
            submittedTo.push_back(port);
        } else {
            ++refused;
        }
    }
    const double submitSeconds = secondsSince(start);

    // Kill worker A while it holds a task, once a quarter of the tasks are done.
    pqxx::connection db(database.connection());
    std::map<std::string, int> finishes;
    auto collect = [&](ServerProcess& worker) {
        for (const auto& line : worker.drainLines()) {
            if (line.rfind("finished ", 0) == 0) {
                ++finishes[line.substr(9)];
            }
        }
    };
    auto succeeded = [&] {
        pqxx::nontransaction tx(db);
        return tx.exec("SELECT COUNT(*) FROM tasks WHERE outcome = 'succeeded'")[0][0].as<int>();
    };
    std::string killedHolding;
    int doneAtKill = 0;
    const auto deadline = Clock::now() + std::chrono::minutes(15);
    while (killedHolding.empty() && Clock::now() < deadline) {
        collect(workerA);
        collect(workerB);
        doneAtKill = succeeded();
        if (doneAtKill >= static_cast<int>(ids.size()) / 4) {
            killedHolding = heldBy(db, workerA.pid());
            if (!killedHolding.empty()) {
                workerA.kill(SIGKILL);
                collect(workerA);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Wait for the rest: worker B takes the killed worker's task once its lease runs out.
    while (Clock::now() < deadline) {
        collect(workerB);
        pqxx::nontransaction tx(db);
        if (tx.exec("SELECT COUNT(*) FROM tasks WHERE outcome = 'pending'")[0][0].as<int>() == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double totalSeconds = secondsSince(start);
    collect(workerB);

    // Every task through the API process that did not take it, with its pictures.
    int finished = 0;
    int lost = 0;
    int twice = 0;
    int missingFiles = 0;
    std::set<std::string> referenced;
    std::string killedTaskStatus = "not found";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const int other = submittedTo[i] == portA ? portB : portA;
        httplib::Client client("127.0.0.1", other);
        const auto status = client.Get("/interaiimg/api/sticker/status/" + ids[i] + "?imei=trial-" +
                                       std::to_string(static_cast<int>(i) % 7) + "&detail=true");
        const json answer = status ? json::parse(status->body, nullptr, false) : json();
        const std::string processStatus =
            answer.is_object() && answer.contains("data") ? answer["data"].value("processStatus", "") : "";
        if (ids[i] == killedHolding) {
            killedTaskStatus = processStatus;
        }
        bool ok = processStatus == "SUCCEEDED";
        if (ok) {
            for (const auto& [label, picture] : answer["data"]["processDestMap"].items()) {
                const std::string url = picture.value("destUrl", "");
                const std::string path = url.substr(url.find("/files/"));
                referenced.insert(path.substr(7));
                const auto file = client.Get(path);
                if (!file || file->status != 200 || file->body.size() < 1000) {
                    ok = false;
                    ++missingFiles;
                }
            }
        }
        ok ? ++finished : ++lost;
        if (finishes[ids[i]] > 1) {
            ++twice;
        }
    }
    int claimedTwice = 0;
    int killedClaims = 0;
    {
        pqxx::nontransaction tx(db);
        claimedTwice = tx.exec("SELECT COUNT(*) FROM tasks WHERE claims > 1")[0][0].as<int>();
        if (!killedHolding.empty()) {
            killedClaims =
                tx.exec_params("SELECT claims FROM tasks WHERE id = $1", killedHolding)[0][0].as<int>();
        }
    }
    // Pictures in the directory that no task refers to (uploads and inputs are counted apart).
    int pictures = 0;
    {
        pqxx::nontransaction tx(db);
        pictures = tx.exec("SELECT COUNT(*) FROM files WHERE role = 'result'")[0][0].as<int>();
    }

    std::printf("fault trial: 2 API processes, 2 workers, PostgreSQL, lease %.1f s, stage time 0\n",
                settings.leaseSeconds);
    std::printf("  tasks %zu (refused %d), finished %d, lost %d, finished twice %d\n", ids.size(), refused,
                finished, lost, twice);
    std::printf(
        "  worker %d killed with SIGKILL after %d finished, holding task %s; that task was claimed %d "
        "times and is %s\n",
        static_cast<int>(workerA.pid()), doneAtKill, killedHolding.c_str(), killedClaims,
        killedTaskStatus.c_str());
    std::printf(
        "  tasks claimed more than once %d, tasks a worker reported finished %zu, result pictures %d "
        "(served %zu), pictures missing %d\n",
        claimedTwice, finishes.size(), pictures, referenced.size(), missingFiles);
    std::printf("  submitting took %.1f s, everything %.1f s (%.0f tasks per minute)\n", submitSeconds,
                totalSeconds, 60.0 * finished / totalSeconds);

    apiA.kill(SIGTERM);
    apiB.kill(SIGTERM);
    workerB.kill(SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return lost == 0 && twice == 0 && refused == 0 && killedTaskStatus == "SUCCEEDED" && killedClaims >= 2
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (const char* env = std::getenv("LUMORA_POSTGRES")) {
        settings.postgres = env;
    }
    try {
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string arg = argv[i];
            const std::string value = argv[i + 1];
            if (arg == "--server") {
                settings.server = value;
            } else if (arg == "--postgres") {
                settings.postgres = value;
            } else if (arg == "--tasks") {
                settings.tasks = std::stoi(value);
            } else if (arg == "--lease-seconds") {
                settings.leaseSeconds = std::stod(value);
            } else {
                std::cerr << "fault trial: unknown option " << arg << "\n";
                return 2;
            }
        }
    } catch (const std::exception&) {
        std::cerr << "a number was expected after an option\n";
        return 2;
    }
    if (settings.server.empty() || settings.postgres.empty() || settings.tasks < 4) {
        std::cerr << "usage: server_fault_trial --server PATH --postgres CONNECTION [--tasks N] "
                     "[--lease-seconds S]\n";
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    try {
        return run(settings);
    } catch (const std::exception& e) {
        std::cerr << "fault trial: " << e.what() << "\n";
        return 2;
    }
}
