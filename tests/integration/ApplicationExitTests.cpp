// The desktop application as a user runs it: a user who came from the Facebook landing page has the
// hidden landing page loaded at launch, and the application still ends cleanly when asked to.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LumoraBuildPaths.h"
#include "tests/support/ReferenceServer.h"

extern char** environ;

namespace pictavo::testing {
namespace {

#ifdef LUMORA_APP_BINARY

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The Facebook pixel events the landing page sent for `visitor`.
std::size_t facebookEventsOf(const std::string& visitor) {
    std::size_t found = 0;
    const auto answer = ReferenceServer::shared().getJson("/admin/pixel?after=0&limit=1000");
    if (!answer || !answer->contains("data")) {
        return 0;
    }
    for (const auto& row : (*answer)["data"]["events"]) {
        const json event = row["event"].is_string()
                               ? json::parse(row["event"].get<std::string>(), nullptr, false)
                               : row["event"];
        found +=
            row["network"] == "facebook" && event.is_object() && event.value("external_id", "") == visitor;
    }
    return found;
}

// The exit status of `pid` once it ends within `limit`; nullopt (and the process killed) otherwise.
std::optional<int> waitForExit(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

TEST(ApplicationExit, AFacebookUserQuitsCleanlyAfterTheHiddenPageLoaded) {
    auto& server = ReferenceServer::shared();
    std::random_device random;
    const std::string suffix = std::to_string(random());
    const std::string device = "exit-test-device-" + suffix;
    const std::string visitor = "fb.1.exit-visitor." + suffix;
    const fs::path root = fs::temp_directory_path() / ("lumora-exit-" + suffix);
    fs::create_directories(root / "data/Library/Preferences");
    // A fresh installation whose attribution identifier the operator knows.
    std::ofstream(root / "data/Library/Preferences/standard.json")
        << json{{"LXAttributionDeviceIdentifier", device}, {"kLXFirstShowAppGuideKey", true}}.dump();
    ASSERT_TRUE(server.postJson("/admin/attribution", {{"device", device},
                                                       {"deeplink",
                                                        {{"status", "found"},
                                                         {"deferred", true},
                                                         {"click_event",
                                                          {{"deep_link_sub1", "fb.1.exit-click"},
                                                           {"deep_link_sub2", visitor},
                                                           {"deep_link_sub3", "facebook"}}}}}}));

    std::vector<std::string> arguments = {LUMORA_APP_BINARY,
                                          "--data-dir",
                                          (root / "data").string(),
                                          "--keychain-dir",
                                          (root / "keychain").string(),
                                          "--resources-dir",
                                          server.bundle().string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = {"QT_QPA_PLATFORM=offscreen"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string(*variable).rfind("QT_QPA_PLATFORM=", 0) != 0) {
            variables.emplace_back(*variable);
        }
    }
    std::vector<char*> envp;
    for (auto& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);

    // The page reports the registration through its own pixel once it has loaded.
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    int status = 0;
    bool exitedEarly = false;
    while (facebookEventsOf(visitor) == 0 && Clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exitedEarly = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(exitedEarly) << "the application ended on its own, status " << status;
    EXPECT_GE(facebookEventsOf(visitor), 1u) << "the hidden landing page did not load";

    ::kill(pid, SIGTERM);  // quits as the window's close does: through the end of the event loop
    const auto exit = waitForExit(pid, std::chrono::seconds(30));
    ASSERT_TRUE(exit.has_value()) << "the application did not end";
    EXPECT_TRUE(WIFEXITED(*exit)) << "ended by signal " << (WIFSIGNALED(*exit) ? WTERMSIG(*exit) : 0);
    EXPECT_EQ(WIFEXITED(*exit) ? WEXITSTATUS(*exit) : -1, 0);
    fs::remove_all(root);
}

#endif

}  // namespace
}  // namespace pictavo::testing
