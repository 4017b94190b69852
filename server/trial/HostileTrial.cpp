// Hostile-client trial: one server process on a scratch PostgreSQL database, attacked the ways a laptop can.
//
//   server_hostile_trial --server PATH/lumora-server [--postgres "host=... user=..."] [--seconds 20]
//
// Reports, and exits 0 only when every line passes:
//   - a 400 MiB chunked upload with a wrong token, and a 400 MiB chunked log upload: refused, the server's
//     peak memory growing by under 50 MB;
//   - normal status polls while 300 idle and 64 slow connections are held (reopened when closed): p99 under 1
//   s;
//   - a photo declaring 32000 x 32000 pixels and a progressive photo of 128 scans: refused at upload;
//   - ten concurrent purges: all finish, and the process keeps answering meanwhile;
//   - the database refusing connections: answered with 503, and answered rightly at once when it returns.
// --postgres names a PostgreSQL server where the trial may create (and afterwards drops) a database;
// LUMORA_POSTGRES is used when it is not given.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

#include "CraftedJpegs.h"
#include "Ids.h"
#include "Processes.h"

using namespace refserver::trial;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
    std::string server;
    std::string postgres;
    double seconds = 20;
};

int failures = 0;

void report(const std::string& what, bool passed, const std::string& measured) {
    std::printf("%-4s %-64s %s\n", passed ? "ok" : "FAIL", what.c_str(), measured.c_str());
    std::fflush(stdout);
    failures += passed ? 0 : 1;
}

// The process's peak resident memory in MB (VmHWM).
double peakMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes `bytes` unless the server answers (or closes) first; false when it did, or on the deadline.
bool sendUnlessAnswered(int fd, const std::string& bytes, Clock::time_point deadline) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watch{fd, POLLIN | POLLOUT, 0};
        if (left <= 0 || ::poll(&watch, 1, static_cast<int>(left)) <= 0 || (watch.revents & ~POLLOUT) != 0) {
            return false;
        }
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return true;
}

// The status of the answer on `fd`, read until the deadline; -1 when none came (the server may close a
// connection that is still being written to before its answer is read).
int answerStatus(int fd, Clock::time_point deadline) {
    std::string answer;
    while (answer.find("\r\n") == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watch{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&watch, 1, static_cast<int>(left)) <= 0) {
            return -1;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    int status = -1;
    return std::sscanf(answer.c_str(), "HTTP/1.%*d %d", &status) == 1 ? status : -1;
}

// Sends a chunked body of `megabytes` MiB to `path` on a connection of its own, stopping as soon as the
// server answers or closes; its status, or -1. Bounded by a minute whatever the server does.
int chunkedFlood(int port, const std::string& path, const std::string& headers, std::size_t megabytes,
                 const char* type) {
    const int fd = connectTo(port);
    if (fd < 0) {
        return -1;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
                             "\r\nTransfer-Encoding: chunked\r\n" + headers + "\r\n";
    const std::string chunk = "100000\r\n" + std::string(1u << 20, 'a') + "\r\n";
    bool whole = sendUnlessAnswered(fd, head, deadline);
    for (std::size_t i = 0; whole && i < megabytes; ++i) {
        whole = sendUnlessAnswered(fd, chunk, deadline);
    }
    if (whole) {
        sendUnlessAnswered(fd, "0\r\n\r\n", deadline);
    }
    const int status = answerStatus(fd, std::min(deadline, Clock::now() + std::chrono::seconds(10)));
    ::close(fd);
    return status;
}

httplib::Client operatorClient(int port, const std::string& secret) {
    httplib::Client client("127.0.0.1", port);
    client.set_bearer_token_auth(secret);
    client.set_read_timeout(60);
    return client;
}

void bodies(int port, pid_t pid) {
    const double before = peakMegabytes(pid);
    const int upload =
        chunkedFlood(port, "/ai-home/file/new", "Authorization: 0123456789abcdef\r\n", 400, "image/jpeg");
    const int log = chunkedFlood(port, "/sdk-log", "", 400, "application/x-www-form-urlencoded");
    const double growth = peakMegabytes(pid) - before;
    char measured[128];
    std::snprintf(measured, sizeof measured, "upload %d, log %d, peak memory +%.1f MB", upload, log, growth);
    // A client that keeps writing may see the connection close before it reads the answer.
    report("400 MiB chunked bodies refused with under 50 MB of growth",
           (upload == 401 || upload == -1) && (log == 413 || log == -1) && growth < 50, measured);
}

void heldConnections(int port, const std::string& pollPath, double seconds) {
    std::atomic<bool> stop{false};
    std::atomic<long> reopened{0};
    std::vector<std::thread> hostile;
    // 300 idle connections and 64 that send a byte of their headers every second, each reopened when the
    // server closes it.
    for (int group = 0; group < 8; ++group) {
        hostile.emplace_back([&, group] {
            const bool slow = group < 2;
            const int count = slow ? 32 : 60;
            std::vector<int> fds(static_cast<std::size_t>(count), -1);
            const std::string request =
                "GET /remote-config HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a');
            std::vector<std::size_t> sent(fds.size(), 0);
            while (!stop) {
                for (std::size_t i = 0; i < fds.size(); ++i) {
                    char probe = 0;
                    if (fds[i] >= 0 && ::recv(fds[i], &probe, 1, MSG_DONTWAIT) == 0) {
                        ::close(fds[i]);
                        fds[i] = -1;
                        ++reopened;
                    }
                    if (fds[i] < 0) {
                        fds[i] = connectTo(port);
                        sent[i] = 0;
                    }
                    if (slow && fds[i] >= 0 && sent[i] < request.size()) {
                        ::send(fds[i], &request[sent[i]++], 1, MSG_NOSIGNAL);
                    }
                }
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            for (int fd : fds) {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> latencies;
    std::mutex mutex;
    std::vector<std::thread> pollers;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::atomic<int> errors{0};
    for (int p = 0; p < 4; ++p) {
        pollers.emplace_back([&] {
            while (Clock::now() < end) {
                // A new connection each time: a phone's poll every 5 s rarely finds its connection alive.
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(30);
                const auto start = Clock::now();
                const auto result = client.Get(pollPath);
                const double took = std::chrono::duration<double>(Clock::now() - start).count();
                if (!result || result->status != 200) {
                    ++errors;
                }
                std::lock_guard lock(mutex);
                latencies.push_back(took);
            }
        });
    }
    for (auto& poller : pollers) {
        poller.join();
    }
    stop = true;
    for (auto& thread : hostile) {
        thread.join();
    }
    std::sort(latencies.begin(), latencies.end());
    const double p99 = latencies.empty() ? 1e9 : latencies[latencies.size() * 99 / 100];
    char measured[160];
    std::snprintf(measured, sizeof measured,
                  "%zu polls, %d failed, p99 %.3f s, hostile connections reopened %ld", latencies.size(),
                  errors.load(), p99, reopened.load());
    report("polls' p99 under 1 s while 300 idle and 64 slow connections are held",
           p99 < 1.0 && errors == 0 && !latencies.empty(), measured);
}

void craftedPhotos(int port) {
    httplib::Client client("127.0.0.1", port);
    const auto token =
        json::parse(client.Get("/interaiimg/api/filepicker/token?imei=hostile&mimeHint=image/jpeg")->body,
                    nullptr, false);
    const std::string value = token.is_object() ? token["data"].value("token", "") : "";
    const std::string huge = withDeclaredSize(samplePhoto(1), 32000, 32000);
    const std::string scans = progressiveJpeg(1024, 1024, true);
    const auto a = client.Post("/ai-home/file/new", {{"Authorization", value}}, huge, "image/jpeg");
    const auto b = client.Post("/ai-home/file/new", {{"Authorization", value}}, scans, "image/jpeg");
    const int first = a ? a->status : -1;
    const int second = b ? b->status : -1;
    report("crafted JPEGs refused at upload (32000 x 32000 declared; 128 scans)",
           first == 413 && second == 415,
           "statuses " + std::to_string(first) + " and " + std::to_string(second));
}

void purges(int port, const std::string& secret) {
    std::vector<std::future<int>> running;
    for (int i = 0; i < 10; ++i) {
        running.push_back(std::async(std::launch::async, [&] {
            const auto result = operatorClient(port, secret).Post("/admin/purge", "{}", "application/json");
            return result ? result->status : -1;
        }));
    }
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10);
    const auto meanwhile = client.Get("/remote-config");
    int finished = 0;
    for (auto& purge : running) {
        finished +=
            purge.wait_for(std::chrono::seconds(60)) == std::future_status::ready && purge.get() == 200;
    }
    report("ten concurrent purges finish and the process keeps answering",
           finished == 10 && meanwhile && meanwhile->status == 200,
           std::to_string(finished) + " of 10 purges answered 200; /remote-config meanwhile " +
               (meanwhile ? std::to_string(meanwhile->status) : std::string("no answer")));
}

void stoppedDatabase(int port, const std::string& pollPath, const std::string& postgres,
                     const std::string& name) {
    auto allow = [&](bool allowed) {
        pqxx::connection admin(postgres);
        pqxx::nontransaction tx(admin);
        tx.exec("ALTER DATABASE " + tx.quote_name(name) + " WITH ALLOW_CONNECTIONS " +
                (allowed ? "true" : "false"));
        if (!allowed) {
            tx.exec_params("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1", name);
        }
    };
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30);
    allow(false);
    const auto down = client.Get(pollPath);
    allow(true);
    const auto back = client.Get(pollPath);
    const int downStatus = down ? down->status : -1;
    const int backStatus = back ? back->status : -1;
    report(
        "a stopped database answered with 503, then rightly at once", downStatus == 503 && backStatus == 200,
        "while stopped " + std::to_string(downStatus) + ", first poll after " + std::to_string(backStatus));
}

int run(const Settings& settings) {
    ScratchDatabase database(settings.postgres, "lumora_hostile");
    const auto dir = std::filesystem::temp_directory_path() / ("lumora-hostile-" + refserver::randomHex(4));
    std::filesystem::create_directories(dir);
    ServerProcess server(settings.server, {"--port", "0", "--data", dir.string(), "--database",
                                           database.connection(), "--stage-seconds", "0"});
    const int port = server.waitForPort();
    if (port <= 0) {
        std::cerr << "hostile trial: the server did not start\n";
        return 2;
    }
    std::string secret;
    std::getline(std::ifstream(dir / "operator.secret"), secret);
    const auto id = submitSticker(port, "hostile", samplePhoto(2));
    if (!id || id->empty()) {
        std::cerr << "hostile trial: no task could be submitted\n";
        return 2;
    }
    const std::string pollPath = "/interaiimg/api/sticker/status/" + *id + "?imei=hostile&detail=false";
    // The task's pictures are made first, so that the memory they take is not counted against the bodies.
    httplib::Client poller("127.0.0.1", port);
    poller.set_read_timeout(10);
    const auto made = Clock::now() + std::chrono::seconds(120);
    for (;;) {
        const auto answer = poller.Get(pollPath);
        if ((answer && answer->body.find("SUCCEEDED") != std::string::npos) || Clock::now() > made) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    bodies(port, server.pid());
    heldConnections(port, pollPath, settings.seconds);
    craftedPhotos(port);
    purges(port, secret);
    const std::string& connection = database.connection();
    stoppedDatabase(port, pollPath, settings.postgres, connection.substr(connection.rfind("dbname=") + 7));

    server.kill(SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::printf("%s\n", failures == 0 ? "hostile trial passed" : "hostile trial FAILED");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (const char* postgres = std::getenv("LUMORA_POSTGRES")) {
        settings.postgres = postgres;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--server") {
            settings.server = value;
        } else if (name == "--postgres") {
            settings.postgres = value;
        } else if (name == "--seconds") {
            settings.seconds = std::stod(value);
        } else {
            std::cerr << "usage: server_hostile_trial --server PATH [--postgres CONN] [--seconds S]\n";
            return 2;
        }
    }
    if (settings.server.empty() || settings.postgres.empty()) {
        std::cerr << "usage: server_hostile_trial --server PATH [--postgres CONN] [--seconds S]\n";
        return 2;
    }
    return run(settings);
}
