/*
 * Starts the server under test as a child process and reads its standard output, creates and drops
 * a throwaway PostgreSQL database, draws a test photo and drives the three-request sticker
 * submission over HTTP. ServerProcess keeps one buffer: fill appends raw bytes from the pipe, and
 * readLine, drainLines and waitForPort cut whole lines from its front, so text after a newline
 * waits for the next call. reaped_ is set once kill has collected the child, so the destructor
 * then neither signals nor waits.
 */
#include "Processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <pqxx/pqxx>

#include <nlohmann/json.hpp>

#include <cstring>
#include <stdexcept>

#include "Ids.h"
#include "pipeline/JpegCodec.h"
#include "pipeline/Raster.h"

namespace refserver::trial {

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& args) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // program is repeated as argv[0]: for "/x/server" with {"--port", "0"} the child gets
    // {"/x/server", "--port", "0", nullptr}.
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char*> raw;
        for (auto& arg : argv) {
            raw.push_back(arg.data());
        }
        raw.push_back(nullptr);
        // execv does not search PATH, so program must be a path; _exit(127) after a failed exec
        // skips the copied parent's destructors and atexit handlers.
        execv(program.c_str(), raw.data());
        _exit(127);
    }
    // If the parent kept its own write end open, it would never see end of file after the child
    // exits.
    close(pipeEnds[1]);
    output_ = pipeEnds[0];
}

ServerProcess::~ServerProcess() {
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) {
        close(output_);
    }
}

bool ServerProcess::fill(std::chrono::milliseconds timeout) {
    // Returns false on timeout, end of file or read error alike; a zero timeout makes poll return
    // at once, which drainLines relies on.
    pollfd entry{output_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) {
        return false;
    }
    char chunk[4096];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) {
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

std::string ServerProcess::readLine(std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so successive partial reads share one timeout; an empty line and
    // a timeout both come back empty.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left)) {
            return {};
        }
    }
}

std::vector<std::string> ServerProcess::drainLines() {
    while (fill(std::chrono::milliseconds(0))) {
    }
    std::vector<std::string> lines;
    for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        lines.push_back(buffer_.substr(0, end));
        buffer_.erase(0, end + 1);
    }
    return lines;
}

void ServerProcess::kill(int signal) {
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, signal);
        // Only SIGKILL is waited for here; after any other signal the destructor still sends
        // SIGTERM and waits.
        if (signal == SIGKILL) {
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
        }
    }
}

int ServerProcess::waitForPort() {
    const std::string line = readLine(std::chrono::seconds(60));
    const auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
        return -1;
    }
    return std::stoi(line.substr(colon + 1));
}

ScratchDatabase::ScratchDatabase(std::string server, const std::string& prefix)
    : server_(std::move(server)), name_(prefix + "_" + randomHex(4)) {
    pqxx::connection admin(server_);
    // The random suffix keeps runs apart on one server; a nontransaction is used because
    // PostgreSQL refuses CREATE DATABASE inside a transaction block.
    pqxx::nontransaction tx(admin);
    tx.exec("CREATE DATABASE " + tx.quote_name(name_));
    connection_ = server_ + " dbname=" + name_;
}

ScratchDatabase::~ScratchDatabase() {
    try {
        pqxx::connection admin(server_);
        pqxx::nontransaction tx(admin);
        // WITH (FORCE) ends sessions still connected so the drop is not refused; errors are
        // swallowed because a destructor must not throw.
        tx.exec("DROP DATABASE IF EXISTS " + tx.quote_name(name_) + " WITH (FORCE)");
    } catch (const std::exception&) {
        // Left for the cluster's owner; the trial's figures are already printed.
    }
}

std::string samplePhoto(int seed) {
    // An ellipse centred at (160, 180) with half-axes 70 and 120 gets one flat colour; outside it
    // a gradient shifts with seed, so seed 1 at x = 0 gives red (0 + 17) % 320 / 320, about 0.053.
    Raster image(320, 400, 3);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const float dx = (x - 160.0f) / 70.0f;
            const float dy = (y - 180.0f) / 120.0f;
            const bool face = dx * dx + dy * dy < 1.0f;
            image.setRgb(x, y,
                         face ? Rgb{0.85f, 0.65f, 0.55f}
                              : Rgb{static_cast<float>((x + seed * 17) % 320) / 320.0f,
                                    static_cast<float>((y + seed * 29) % 400) / 400.0f, 0.4f});
        }
    }
    return encodeJpeg(image, 85);
}

std::optional<std::string> submitSticker(int port, const std::string& device, const std::string& photo) {
    // Token, then the upload authorised by that token, then the task form naming the uploaded URL;
    // each read waits up to 60 seconds, and any non-200 answer or non-zero code gives nothing.
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60);
    const auto token = client.Get("/interaiimg/api/filepicker/token?imei=" + device + "&mimeHint=image/jpeg");
    if (!token || token->status != 200) {
        return std::nullopt;
    }
    const auto tokenJson = nlohmann::json::parse(token->body, nullptr, false);
    if (!tokenJson.is_object() || !tokenJson.contains("data")) {
        return std::nullopt;
    }
    const httplib::Headers headers = {{"Authorization", tokenJson["data"].value("token", "")}};
    const auto upload = client.Post("/ai-home/file/new", headers, photo, "image/jpeg");
    if (!upload || upload->status != 200) {
        return std::nullopt;
    }
    const std::string url = nlohmann::json::parse(upload->body, nullptr, false).value("url", "");
    const httplib::Params form = {
        {"imei", device}, {"prompt", "a girl,4k"}, {"srcUrl", url}, {"modelId", "sticker-pop"}};
    const auto submitted = client.Post("/interaiimg/api/sticker/generate", form);
    if (!submitted || submitted->status != 200) {
        return std::nullopt;
    }
    const auto answer = nlohmann::json::parse(submitted->body, nullptr, false);
    if (!answer.is_object() || answer.value("code", -1) != 0) {
        return std::nullopt;
    }
    return answer["data"].value("processId", "");
}

}  // namespace refserver::trial
