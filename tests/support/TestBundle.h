#pragma once

// A copy of the shipped resources for the tests of one suite, in a directory of its own that goes
// with it, whose ServerConfig.json the tests point at their own servers.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "LumoraBuildPaths.h"

namespace pictavo::testing {

class TestBundle {
  public:
    static std::filesystem::path shippedResources() {
        return std::filesystem::path(LUMORA_SOURCE_DIR) / "Pictavo/Resources";
    }

    // Copies the shipped resources into a fresh directory named after `name`.
    explicit TestBundle(const std::string& name) {
        namespace fs = std::filesystem;
        static std::atomic<int> counter{0};
        dir_ = fs::temp_directory_path() /
               ("lumora-" + name + "-bundle-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(dir_);
        fs::copy(shippedResources(), dir_, fs::copy_options::recursive);
    }
    ~TestBundle() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    operator const std::filesystem::path&() const { return dir_; }  // NOLINT: a bundle is where it is

    // Points `apiName` at `address` in all three modes (Debug, Preview, Release).
    TestBundle& route(const std::string& apiName, const std::string& address) {
        auto config = serverConfig();
        for (const char* mode : {"Debug", "Preview", "Release"}) {
            config[apiName][mode] = address;
        }
        writeServerConfig(config);
        return *this;
    }
    // Forgets every shipped address: only the names routed afterwards have one.
    TestBundle& withoutShippedAddresses() {
        writeServerConfig(nlohmann::json::object());
        return *this;
    }
    // Every shipped address on the local reference server (http://127.0.0.1:18080) goes to `base`.
    TestBundle& moveShippedServerTo(const std::string& base) {
        std::ifstream in(dir_ / "ServerConfig.json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string shipped = "http://127.0.0.1:18080";
        for (auto at = text.find(shipped); at != std::string::npos;
             at = text.find(shipped, at + base.size())) {
            text.replace(at, shipped.size(), base);
        }
        std::ofstream(dir_ / "ServerConfig.json", std::ios::trunc) << text;
        return *this;
    }

    nlohmann::json serverConfig() const {
        std::ifstream in(dir_ / "ServerConfig.json");
        auto config = nlohmann::json::parse(in, nullptr, false);
        return config.is_object() ? config : nlohmann::json::object();
    }
    void writeServerConfig(const nlohmann::json& config) const {
        std::ofstream(dir_ / "ServerConfig.json", std::ios::trunc) << config.dump();
    }

  private:
    std::filesystem::path dir_;
};

}  // namespace pictavo::testing
