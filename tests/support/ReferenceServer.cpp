/*
 * Runs the reference server binary as a child process with a fresh temporary data directory. The
 * constructor learns the server's port from the first line the child writes to stdout, and reads
 * the operator secret from a file in that directory. getJson and postJson open a blocking HTTP
 * client per call and send that secret as a bearer token. bundle() writes, only once, a copy of
 * the shipped resources whose addresses all point at this server. The destructor terminates the
 * child and deletes both directories.
 */
#include "tests/support/ReferenceServer.h"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "LumoraBuildPaths.h"
#include "Platform/Storage.h"

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace pictavo::testing {

namespace fs = std::filesystem;

ReferenceServer& ReferenceServer::shared() {
    // A function-local static: the server starts on the first call and is destroyed at program
    // exit.
    static ReferenceServer server;
    return server;
}

ReferenceServer::ReferenceServer() {
    std::random_device rd;
    dataDir_ = fs::temp_directory_path() / ("lumora-refserver-" + std::to_string(rd()));
    fs::create_directories(dataDir_);
    int out[2];
    if (::pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
    // end; the parent closes its write end below, so the read loop sees end of file if the child
    // exits before writing a newline.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string binary = LUMORA_SERVER_BINARY;
    const std::string data = dataDir_.string();
    // Port 0 lets the server choose a free port, which it reports on its first line.
    std::vector<std::string> args{binary, "--port", "0", "--data", data, "--stage-seconds", "0"};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + binary);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // First line: "listening on 127.0.0.1:PORT".
    std::string line;
    char c;
    // Reads one byte at a time up to the first newline or end of file, so nothing past the first
    // line is consumed.
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    ::close(out[0]);
    const auto colon = line.rfind(':');
    if (colon == std::string::npos) {
        throw std::runtime_error("reference server said: " + line);
    }
    port_ = std::stoi(line.substr(colon + 1));
    // The server made its operator secret before it started listening.
    std::ifstream secret(dataDir_ / "operator.secret");
    // A missing file leaves the secret empty.
    std::getline(secret, operatorSecret_);
}

ReferenceServer::~ReferenceServer() {
    // SIGTERM, then a wait for the child, so that its data directory is removed only after it has
    // exited.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // The error_code overloads keep a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dataDir_, ec);
    if (!bundleDir_.empty()) {
        fs::remove_all(bundleDir_, ec);
    }
}

const fs::path& ReferenceServer::bundle() {
    // call_once makes concurrent first callers share one write; the bundle directory sits beside
    // the data directory, with "-bundle" appended to its name.
    std::call_once(bundleWritten_, [this] {
        bundleDir_ = dataDir_.parent_path() / (dataDir_.filename().string() + "-bundle");
        writeBundle(bundleDir_);
    });
    return bundleDir_;
}

std::string ReferenceServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Returns nullopt on a connection failure, on any status other than 200, or on a body that is not
// JSON.
std::optional<nlohmann::json> ReferenceServer::getJson(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_bearer_token_auth(operatorSecret_);
    auto res = client.Get(path.c_str());
    if (!res || res->status != 200) {
        return std::nullopt;
    }
    auto parsed = nlohmann::json::parse(res->body, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

bool ReferenceServer::postJson(const std::string& path, const nlohmann::json& body) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_bearer_token_auth(operatorSecret_);
    auto res = client.Post(path.c_str(), body.dump(), "application/json");
    return res && res->status == 200;
}

void ReferenceServer::writeBundle(const fs::path& bundleDir) const {
    const fs::path shipped = fs::path(LUMORA_SOURCE_DIR) / "Pictavo/Resources";
    fs::create_directories(bundleDir);
    // overwrite_existing lets a repeated write into the same directory replace the earlier files.
    fs::copy(shipped, bundleDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Without a shipped ServerConfig.json the copy gets an empty object.
    auto config =
        platform::Bundle(shipped).jsonResource("ServerConfig.json").value_or(nlohmann::json::object());
    // Entries are name, then mode, then address; anything that is not an object or a string is
    // left as copied.
    for (auto& [name, modes] : config.items()) {
        if (!modes.is_object()) {
            continue;
        }
        for (auto& [mode, address] : modes.items()) {
            if (!address.is_string()) {
                continue;
            }
            // Keep the path, replace scheme, host and port.
            const auto text = address.get<std::string>();
            const auto schemeEnd = text.find("://");
            const auto pathStart =
                schemeEnd == std::string::npos ? std::string::npos : text.find('/', schemeEnd + 3);
            address =
                baseUrl() + (pathStart == std::string::npos ? std::string("/") : text.substr(pathStart));
        }
    }
    // Replaces the ServerConfig.json that the recursive copy put there.
    platform::writeFileAtomically(bundleDir / "ServerConfig.json", config.dump(2));
}

}  // namespace pictavo::testing
