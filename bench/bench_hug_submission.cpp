// The whole hug submission against the reference server on loopback: the upload token, two 1 MiB
// photo uploads at the same time, and the multipart generation request. Measured the way the hug
// screen makes the requests, and, in the same run, with the same four requests made by the `curl`
// command (which includes its process starts). Also reports how many copies of a photo the upload
// holds at once beyond the caller's own.
//
//   build/bench/bench_hug_submission --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include "Pictavo/Class/Template/Base/LXFilePicker.h"
#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/Image.h"
#include "Platform/testing/TestPlatform.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "tests/support/ReferenceServer.h"

extern char** environ;

// Live heap blocks of at least 512 KiB: the photo and its copies. Every block carries its size in a
// header in front of it, so counting needs no lock.
namespace {
constexpr std::size_t kLarge = 512 * 1024;
constexpr std::size_t kHeader = 16;
std::atomic<long> liveLarge{0};
std::atomic<long> peakLarge{0};
}  // namespace

void* operator new(std::size_t size) {
    auto* base = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!base) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(base) = size;
    if (size >= kLarge) {
        const long live = ++liveLarge;
        long peak = peakLarge.load();
        while (live > peak && !peakLarge.compare_exchange_weak(peak, live)) {
        }
    }
    return base + kHeader;
}
void operator delete(void* p) noexcept {
    if (!p) {
        return;
    }
    auto* base = static_cast<unsigned char*>(p) - kHeader;
    if (*reinterpret_cast<std::size_t*>(base) >= kLarge) {
        --liveLarge;
    }
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

namespace fs = std::filesystem;
using pictavo::testing::ReferenceServer;

// A JPEG of about 1 MiB: a noisy picture at high quality, padded after its end marker.
std::string photo(unsigned seed) {
    auto bitmap = platform::Bitmap::create(900, 900, platform::PixelFormat::rgb8);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < bitmap->byteCount(); ++i) {
        bitmap->data()[i] = static_cast<std::uint8_t>(random());
    }
    auto bytes = *platform::encodeJpeg(platform::Image(std::move(bitmap)), 0.9);
    bytes.resize(1 << 20, '\0');
    return bytes;
}

struct Fixture {
    Fixture() : bundle(fs::temp_directory_path() / ("lumora-bench-hug-" + std::to_string(::getpid()))) {
        ReferenceServer::shared().writeBundle(bundle);
        platform = std::make_unique<platform::testing::TestPlatform>(bundle);
        platform->install();
        // The request monitor captures the uploads, as in the application.
        auto& monitor = qvmonitor::QVRequestMonitor::sharedInstance();
        monitor.setMonitoredRequests(pictavo::LXMonitoredRequestTable());
        monitor.setMonitorServerAPI(pictavo::LXServerConfiger::shareInstance().getServerUrl("ApiMonitor"));
        monitor.start();
        first = photo(1);
        second = photo(2);
        dir = platform->root / "curl";
        fs::create_directories(dir);
        std::ofstream(dir / "first.jpg", std::ios::binary) << first;
        std::ofstream(dir / "second.jpg", std::ios::binary) << second;
    }
    ~Fixture() { fs::remove_all(bundle); }

    fs::path bundle;
    std::unique_ptr<platform::testing::TestPlatform> platform;
    std::string first;
    std::string second;
    fs::path dir;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One submission as the hug screen makes it; true when the generation answered with a task.
bool lumoraSubmission(Fixture& f) {
    auto& main = *f.platform->mainQueue;
    std::optional<std::string> token;
    bool tokenDone = false;
    pictavo::LXFilePicker::requestToken([&](std::optional<std::string> t) {
        token = std::move(t);
        tokenDone = true;
    });
    main.runUntil([&] { return tokenDone; });
    if (!token) {
        return false;
    }
    const auto address = pictavo::LXServerConfiger::shareInstance().getServerUrl("FilePicker");
    std::mutex mutex;
    std::vector<std::string> urls;
    std::atomic<int> finished{0};
    auto done = [&](std::optional<std::string> url) {
        std::lock_guard lock(mutex);
        if (url) {
            urls.push_back(*url);
        }
        ++finished;
    };
    auto a = pictavo::LXFilePicker::upload(address, *token, f.first, done);
    auto b = pictavo::LXFilePicker::upload(address, *token, f.second, done);
    while (finished < 2) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (urls.size() != 2) {
        return false;
    }
    std::vector<pictavo::LXMultipartPart> parts{{"faces", "", "", urls[0]}, {"faces", "", "", urls[1]}};
    bool answered = false;
    bool ok = false;
    pictavo::LXSessionManager::shareInstance().POST(
        pictavo::generateEndpointName(pictavo::LXServerTemplateActionType::AI_HUG),
        pictavo::LXSessionManager::shareInstance().requestParameters(), std::move(parts),
        [&](const pictavo::LXSessionTask&, const std::optional<nlohmann::json>& answer) {
            ok = answer && (*answer)["data"].contains("processId");
            answered = true;
        },
        [&](const pictavo::LXSessionTask&, const pictavo::LXSessionError&) { answered = true; });
    main.runUntil([&] { return answered; });
    return ok;
}

// Runs a command and returns its standard output.
std::string run(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    if (rc == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return out;
}

// The same four requests with the `curl` command: the token, the two uploads as two processes at
// once, then the multipart generation request. Bodies go without "Expect: 100-continue" (curl's
// default for large bodies would add a wait for the server's go-ahead that our client never makes).
bool curlSubmission(Fixture& f, const nlohmann::json& parameters) {
    const auto base = ReferenceServer::shared().baseUrl();
    std::string query;
    for (const auto& [key, value] : parameters.items()) {
        query += (query.empty() ? "?" : "&") + key + "=" +
                 platform::percentEncode(value.is_string() ? value.get<std::string>() : value.dump());
    }
    const auto tokenAnswer = nlohmann::json::parse(
        run({"curl", "-s", base + "/interaiimg/api/filepicker/token" + query + "&mimeHint=image%2Fjpeg"}),
        nullptr, false);
    if (!tokenAnswer.is_object() || !tokenAnswer["data"].contains("token")) {
        return false;
    }
    const std::string token = tokenAnswer["data"]["token"];
    std::string first;
    std::string second;
    std::thread other([&] {
        second = run({"curl", "-s", "-X", "POST", "-H", "Authorization: " + token, "-H",
                      "Content-Type: image/jpeg", "-H", "Expect:", "--data-binary",
                      "@" + (f.dir / "second.jpg").string(), base + "/ai-home/file/new"});
    });
    first = run({"curl", "-s", "-X", "POST", "-H", "Authorization: " + token, "-H",
                 "Content-Type: image/jpeg", "-H", "Expect:", "--data-binary",
                 "@" + (f.dir / "first.jpg").string(), base + "/ai-home/file/new"});
    other.join();
    const auto a = nlohmann::json::parse(first, nullptr, false);
    const auto b = nlohmann::json::parse(second, nullptr, false);
    if (!a.is_object() || !b.is_object() || !a.contains("url") || !b.contains("url")) {
        return false;
    }
    // Without "Expect: 100-continue", which curl would otherwise wait on before a large body.
    std::vector<std::string> args{"curl", "-s", "-H", "Expect:"};
    for (const auto& [key, value] : parameters.items()) {
        args.push_back("-F");
        args.push_back(key + "=" + (value.is_string() ? value.get<std::string>() : value.dump()));
    }
    for (const auto& url : {a["url"].get<std::string>(), b["url"].get<std::string>()}) {
        args.push_back("-F");
        args.push_back("faces=" + url);
    }
    args.push_back(base + "/interaiimg/api/hug/generate");
    const auto answer = nlohmann::json::parse(run(args), nullptr, false);
    return answer.is_object() && answer["data"].contains("processId");
}

void BM_HugSubmission_Lumora(benchmark::State& state) {
    auto& f = fixture();
    long worstExtraCopies = 0;
    for (auto _ : state) {
        const long before = liveLarge.load();
        peakLarge = before;
        if (!lumoraSubmission(f)) {
            state.SkipWithError("the submission failed");
            return;
        }
        // Beyond the caller's own photos (held before the submission starts).
        worstExtraCopies = std::max(worstExtraCopies, peakLarge.load() - before);
    }
    // Two uploads at once: copies held per upload at the peak.
    state.counters["photo_copies_per_upload"] = static_cast<double>(worstExtraCopies) / 2.0;
}
BENCHMARK(BM_HugSubmission_Lumora)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_HugSubmission_Curl(benchmark::State& state) {
    auto& f = fixture();
    const auto parameters = pictavo::LXSessionManager::shareInstance().requestParameters();
    for (auto _ : state) {
        if (!curlSubmission(f, parameters)) {
            state.SkipWithError("the curl submission failed");
            return;
        }
    }
}
BENCHMARK(BM_HugSubmission_Curl)->Unit(benchmark::kMillisecond)->Iterations(20);

// What starting a process costs here (included four times in every curl submission, three of them
// one after another).
void BM_ProcessStart(benchmark::State& state) {
    for (auto _ : state) {
        run({"true"});
    }
}
BENCHMARK(BM_ProcessStart)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
