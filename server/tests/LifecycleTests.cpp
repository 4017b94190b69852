// Restarts, retention at start, and the command-line program itself.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "LumoraBuildPaths.h"
#include "TestServer.h"

namespace refserver::test {
namespace {

// Status path for sticker tasks, which every test here queries with a task id and the device.
constexpr const char* kSticker = "/interaiimg/api/sticker/status";

// Builds an url-encoded telemetry form whose "s" field carries the JSON log document, with one
// "restart_check" event that is later found again through the analytics filter after a restart.
std::string logBody() {
    const json document = {{"batchLog", {{{"event_id", "restart_check"}, {"uts", "1"}}}},
                           {"sdk", {{"userid", "null"}}}};
    httplib::Params form = {{"sfv", "1.1"}, {"s", document.dump()}, {"encode", "1"}};
    return httplib::detail::params_to_query_str(form);
}

// The first server keeps its data directory on exit so that the second one, sharing the same
// ManualClock, opens the stored tasks, files and telemetry.
TEST(Lifecycle, ARestartKeepsTasksFilesAndTelemetryAndResumesTheTaskThatWasRunning) {
    const auto dir = makeTempDir("refserver-restart");
    auto clock = std::make_shared<ManualClock>();
    const std::string device = deviceForTest();
    std::string id;
    std::string uploaded;
    {
        TestServer first(
            {.stageSeconds = 10, .workerPaused = true, .clock = clock, .dataDir = dir, .keepDataDir = true});
        const Api api(first.port());
        uploaded = api.upload(device, makeJpeg(200, 200, 60));
        id = api.submitSticker(device, makeJpeg(400, 500, 61));
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(body(client(first.port())
                           .Post("/sdk-log", logBody(), "application/x-www-form-urlencoded"))["code"],
                  0);
        EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "IN_QUEUE");
        EXPECT_EQ(api.adminTask(id)["outcome"], "pending");
    }
    // The task was stored with 10-second stages while the second server uses 0, yet status still
    // follows the stored values: at 15 s it reads PROCESSING, at 25 s PACKAGING and at 35 s
    // SUCCEEDED.
    clock->advanceSeconds(15);
    TestServer second({.stageSeconds = 0, .clock = clock, .dataDir = dir});
    const Api api(second.port());
    // The stages continue from the stored creation time and stage time.
    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "PROCESSING");
    // The worker finishing the task does not move the reported status ahead; only advancing the
    // clock does.
    EXPECT_EQ(api.waitForOutcome(id)["outcome"], "succeeded");
    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "PROCESSING");
    clock->advanceSeconds(10);
    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "PACKAGING");
    clock->advanceSeconds(10);
    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "SUCCEEDED");

    // Keeps the part from "/files/" on, so the request goes to the second server's port whatever
    // host the stored URL names.
    const std::string path = uploaded.substr(uploaded.find("/files/"));
    EXPECT_EQ(api.get(path)->status, 200);
    EXPECT_EQ(api.getJson("/admin/analytics?event=restart_check")["data"]["records"].size(), 1u);
    EXPECT_EQ(api.getJson("/interaiimg/api/homepage/img/boards?imei=" + device)["data"][0]["processId"], id);
}

// Deletes a pending task's input files while the first server is still up but its worker is
// paused, then restarts with the worker running.
TEST(Lifecycle, ATaskWhosePhotosWentMissingWhileStoppedFailsCleanly) {
    const auto dir = makeTempDir("refserver-missing");
    auto clock = std::make_shared<ManualClock>();
    const std::string device = deviceForTest();
    std::string id;
    {
        TestServer first({.workerPaused = true, .clock = clock, .dataDir = dir, .keepDataDir = true});
        const Api api(first.port());
        id = api.submitSticker(device, makeJpeg(300, 300, 62));
        const json task = api.adminTask(id);
        ASSERT_FALSE(task["inputs"].empty());
        for (const auto& input : task["inputs"]) {
            // Input file names are relative to the "files" folder under the data directory.
            std::filesystem::remove(dir / "files" / input["file"].get<std::string>());
        }
    }
    TestServer second({.clock = clock, .dataDir = dir});
    const Api api(second.port());
    // Waiting for either end status keeps the test from hanging if the task were to succeed.
    const json data = api.waitForStatus(kSticker, id, device, {"SUCCEEDED", "FAILED"});
    EXPECT_EQ(data["processStatus"], "FAILED");
    EXPECT_NE(data["failReason"].get<std::string>().find("missing"), std::string::npos) << data;
}

TEST(Lifecycle, TasksOlderThanThirtyDaysArePurgedAtStart) {
    const auto dir = makeTempDir("refserver-purge");
    auto clock = std::make_shared<ManualClock>();
    const std::string device = deviceForTest();
    std::string id;
    {
        TestServer first({.clock = clock, .dataDir = dir, .keepDataDir = true});
        id = Api(first.port()).submitSticker(device, makeJpeg(32, 32, 63));
        // The task must reach an outcome before the first server stops, so the purge acts on a
        // finished task.
        Api(first.port()).waitForOutcome(id);
    }
    // 31 days moves the stored creation time past the thirty-day age named by the test.
    clock->advanceSeconds(31 * 24 * 3600);
    TestServer second({.clock = clock, .dataDir = dir});
    const Api api(second.port());
    // The purge runs once the server answers.
    ASSERT_TRUE(second.server().waitFirstPurge(std::chrono::seconds(60)));
    EXPECT_TRUE(api.getJson("/interaiimg/api/homepage/img/boards?imei=" + device)["data"].empty());
    EXPECT_EQ(api.getJson("/admin/tasks")["data"]["count"], 0);
}

// Runs the built program; its standard output is read through a pipe.
struct Child {
    // -1 means no child is running or it was already reaped; the destructor and wait() rely on
    // this.
    pid_t pid = -1;
    FILE* out = nullptr;

    // argv points into the strings of `args` and the static `program`, so they must stay alive
    // until execv runs.
    explicit Child(std::vector<std::string> args) {
        // Everything the child needs is prepared before fork: only exec-safe calls follow it.
        static std::string program = LUMORA_SERVER_BINARY;
        std::vector<char*> argv;
        argv.push_back(program.data());
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // If /dev/null or the pipe cannot be opened, pid stays -1 and out null, so line() returns
        // an empty string.
        const int quiet = open("/dev/null", O_WRONLY);
        int pipeFds[2];
        if (quiet < 0 || pipe(pipeFds) != 0) {
            return;
        }
        pid = fork();
        // In the child, stdout goes to the pipe and stderr to /dev/null; _exit(127) ends it when
        // execv fails without running the parent's cleanup.
        if (pid == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        // The parent closes its copy of the write end so fgets sees end of file once the child
        // exits instead of blocking.
        close(quiet);
        close(pipeFds[1]);
        out = fdopen(pipeFds[0], "r");
    }
    // Reads at most 255 bytes up to and including a newline; returns "" at end of file or when
    // there is no stream.
    std::string line() {
        char buffer[256] = {};
        return out && std::fgets(buffer, sizeof buffer, out) ? std::string(buffer) : std::string();
    }
    // Exit code of the child, or -1 if it ended by a signal; clearing pid keeps the destructor
    // from killing it again.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A child still running is killed and reaped so no process outlives the test.
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out) {
            fclose(out);
        }
    }
};

TEST(CommandLine, PortZeroPrintsTheChosenPortFirstAndTermStopsTheServer) {
    const auto dir = makeTempDir("refserver-cli");
    {
        Child child({"--port", "0", "--data", dir.string(), "--stage-seconds", "0"});
        const std::string first = child.line();
        // rfind at position 0 is a prefix test: it returns 0 only when the line starts with the
        // text.
        ASSERT_EQ(first.rfind("listening on 127.0.0.1:", 0), 0u) << first;
        const int port = std::stoi(first.substr(first.rfind(':') + 1));
        EXPECT_GT(port, 0);
        EXPECT_TRUE(Api(port).getJson("/remote-config").is_object());
        kill(child.pid, SIGTERM);
        EXPECT_EQ(child.wait(), 0);
    }
    // Missing --data, a non-numeric port, an unknown option and negative stage seconds must each
    // print nothing and exit with status 2.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--port", "0"},
          std::vector<std::string>{"--port", "x", "--data", dir.string()},
          std::vector<std::string>{"--port", "0", "--data", dir.string(), "--bogus", "1"},
          std::vector<std::string>{"--port", "0", "--data", dir.string(), "--stage-seconds", "-1"}}) {
        Child child(bad);
        EXPECT_EQ(child.line(), "");
        EXPECT_EQ(child.wait(), 2);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace refserver::test
