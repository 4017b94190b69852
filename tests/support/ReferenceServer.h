#pragma once

// The local reference server as a child process for integration tests: started once per test
// executable on an ephemeral loopback port with a fresh data directory, stopped at exit.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo::testing {

class ReferenceServer {
  public:
    // The server of this test executable, started on first use.
    static ReferenceServer& shared();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    const std::filesystem::path& dataDir() const { return dataDir_; }

    // Plain blocking HTTP to the server (for reading what arrived and for operator switches), with the
    // operator's secret that the server keeps in its data directory.
    std::optional<nlohmann::json> getJson(const std::string& path) const;
    bool postJson(const std::string& path, const nlohmann::json& body) const;

    // Writes a ServerConfig.json pointing every API name, in all three modes, at this server into
    // `bundleDir`, beside copies of the other shipped resources.
    void writeBundle(const std::filesystem::path& bundleDir) const;
    // One such bundle for the whole test executable, written on first use into a temporary
    // directory that goes with the server.
    const std::filesystem::path& bundle();

    ~ReferenceServer();

  private:
    ReferenceServer();
    int pid_ = -1;
    int port_ = 0;
    std::filesystem::path dataDir_;
    std::string operatorSecret_;
    std::filesystem::path bundleDir_;
    std::once_flag bundleWritten_;
};

}  // namespace pictavo::testing
