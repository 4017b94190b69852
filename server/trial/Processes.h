#pragma once

// What the fault trial and the scale benchmark share: server processes, a scratch PostgreSQL database for
// each run, and a client that submits sticker tasks.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace refserver::trial {

// A child process whose standard output is read line by line. SIGTERM and a wait when it goes.
class ServerProcess {
  public:
    ServerProcess(const std::string& program, const std::vector<std::string>& args);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The next line of output (without its end); empty when the process closed its output or the
    // deadline passed.
    std::string readLine(std::chrono::milliseconds timeout);
    // Every complete line printed so far that was not read yet.
    std::vector<std::string> drainLines();
    void kill(int signal);
    pid_t pid() const { return pid_; }
    // The port from "listening on HOST:PORT"; -1 when the first line is anything else.
    int waitForPort();

  private:
    bool fill(std::chrono::milliseconds timeout);
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffer_;
    bool reaped_ = false;
};

// A fresh database on the PostgreSQL server that `server` (key=value connection string) names; dropped
// when the object goes.
class ScratchDatabase {
  public:
    ScratchDatabase(std::string server, const std::string& prefix);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    const std::string& connection() const { return connection_; }

  private:
    std::string server_;
    std::string name_;
    std::string connection_;
};

// A JPEG photo drawn from `seed` that the image pipeline accepts.
std::string samplePhoto(int seed);

// Uploads the photo and submits a sticker task through the server on `port`; the task identifier, or
// nothing on any failure.
std::optional<std::string> submitSticker(int port, const std::string& device, const std::string& photo);

}  // namespace refserver::trial
