// The Board with 1,000 tasks (ten pages of 100). BM_BoardPage: the main-queue time to take one page
// of 100 from the answer's text to what QML is given: parsing, decoding the tasks, the cells, the
// screen's published state with its keyed lists diffed, and the Qt list models updated (the view
// builds only the rows in view, see bench_list_model). Run for the first page (into an empty Board)
// and the tenth (appended to 900). BM_BoardCovers: the process's memory once 1,000 tiles have shown
// their covers: every tile is scrolled into view and its cover (a 900 x 1200 JPEG of its own,
// served over loopback) loaded and decoded at the tile's size; counters rss_mb (now) and
// peak_rss_mb (the most the process ever held), and start_rss_mb (the process before any tile).

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>
#include <QGuiApplication>

#include "LumoraBuildPaths.h"
#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Board/LXBoardViewController.h"
#include "Pictavo/Core/SharedInstance.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/Image.h"
#include "Platform/ImageLoader.h"
#include "Platform/posix/LargeBufferRelease.h"
#include "Platform/qt/ScreenState.h"
#include "Platform/testing/TestPlatform.h"
#include "Platform/ui/Window.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The page after `first`-1: tasks "task-<first>" ... with a cover address each.
// Every 25th task is still running (a row) unless `allFinished`.
std::string pageText(int first, const std::string& coverBase, bool allFinished = false) {
    auto data = json::array();
    for (int i = first; i < first + 100; ++i) {
        const std::string id = "task-" + std::to_string(100000 + i);
        data.push_back({{"processId", id},
                        {"tagId", "sticker"},
                        {"defaultCover", coverBase + std::to_string(i) + ".jpg"},
                        {"category", "AI_STICKER"},
                        {"processStatus", i % 25 == 0 && !allFinished ? "IN_QUEUE" : "SUCCEEDED"},
                        {"title", "Sticker " + std::to_string(i)}});
    }
    return json{{"code", 0}, {"message", "success"}, {"data", data}}.dump();
}

double statusMegabytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
        }
    }
    return 0;
}

// The application's services for a test process, a window and the Board on it (not loaded: the
// answers are handed to it directly).
class Fixture {
  public:
    explicit Fixture(const fs::path& bundle) : platform_(bundle) {
        pictavo::SharedInstances::resetAll();
        platform_.install();
        platform::ImageLoader::resetShared();
        window_ = platform::ui::Window::create(platform_.mainQueue, {390, 844}, {47, 0, 34, 0});
        board_ = std::make_shared<pictavo::LXBoardViewController>();
        window_->setRootScreen(pictavo::LXBaseNavigationController::withRoot(board_, true));
        window_->makeKeyAndVisible();
        publish();
    }
    ~Fixture() {
        window_->setRootScreen(nullptr);
        platform::ImageLoader::resetShared();
        platform_.services.backgroundQueue->drain();
        pictavo::SharedInstances::resetAll();
    }

    // One turn of the front end: what changed goes to the Qt list models.
    void publish() {
        const auto publication = window_->publish();
        for (const auto& published : publication.states) {
            if (published.screenId == board_->screenId()) {
                state_.apply(published);
            }
        }
    }
    void answer(const std::string& text) {
        board_->handleListAnswer(json::parse(text));
        publish();
    }

    pictavo::LXBoardViewController& board() { return *board_; }
    platform::testing::TestPlatform& platform() { return platform_; }

  private:
    platform::testing::TestPlatform platform_;
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<pictavo::LXBoardViewController> board_;
    platform::qt::ScreenState state_;
};

fs::path bundle() {
    return fs::path(LUMORA_SOURCE_DIR) / "Pictavo/Resources";
}

void BM_BoardPage(benchmark::State& state) {
    const int page = static_cast<int>(state.range(0));
    Fixture fixture(bundle());
    // Covers that never load (no server): the page's cost alone.
    const std::string covers = "http://127.0.0.1:9/covers/";
    std::vector<std::string> pages;
    for (int p = 0; p < page; ++p) {
        pages.push_back(pageText(p * 100, covers));
    }
    for (auto _ : state) {
        state.PauseTiming();
        fixture.board().pullToRefresh();  // empties the cursor; the request fails unseen
        fixture.board().handleListFailure({-1004, "no server", ""});
        for (int p = 0; p + 1 < page; ++p) {
            fixture.answer(pages[p]);
        }
        state.ResumeTiming();
        fixture.answer(pages.back());
    }
    state.counters["tasks"] = static_cast<double>(fixture.board().completeArray().size() +
                                                  fixture.board().noSuccessedArray().size());
}

void BM_BoardCovers(benchmark::State& state) {
    // Every cover is its own 900 x 1200 JPEG (as a stored result is), served over loopback.
    auto bitmap = platform::Bitmap::create(900, 1200, platform::PixelFormat::rgb8);
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 2700; ++x) {
            bitmap->row(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xff);
        }
    }
    const std::string jpeg = *platform::encodeJpeg(platform::Image(std::move(bitmap)), 0.85);
    httplib::Server server;
    server.Get(R"(/covers/(\d+)\.jpg)",
               [&](const httplib::Request&, httplib::Response& res) { res.set_content(jpeg, "image/jpeg"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string covers = "http://127.0.0.1:" + std::to_string(port) + "/covers/";

    for (auto _ : state) {
        Fixture fixture(bundle());
        state.counters["start_rss_mb"] = statusMegabytes("VmRSS:");
        fixture.board().pullToRefresh();
        fixture.board().handleListFailure({-1004, "no server", ""});
        for (int p = 0; p < 10; ++p) {
            fixture.answer(pageText(p * 100, covers, true));
        }
        auto& board = fixture.board();
        const auto tiles = board.completeArray().size();
        // Scroll through the grid a screen (12 tiles) at a time, each screen's covers loaded.
        for (std::size_t first = 0; first < tiles; first += 12) {
            board.setTilesInView(first, 12);
            fixture.publish();
            const auto view = [&] { return board.viewState()["tiles"]; };
            fixture.platform().mainQueue->runUntil(
                [&] {
                    const auto shown = view();
                    for (std::size_t i = first; i < std::min(tiles, first + 12); ++i) {
                        if (shown[i]["picture"] == "") {
                            return false;
                        }
                    }
                    return true;
                },
                std::chrono::seconds(30));
            fixture.publish();
        }
        state.counters["tiles"] = static_cast<double>(tiles);
        state.counters["rss_mb"] = statusMegabytes("VmRSS:");
        state.counters["peak_rss_mb"] = statusMegabytes("VmHWM:");
        state.counters["cache_mb"] =
            static_cast<double>(platform::ImageLoader::shared()->memoryCache().totalBytes()) /
            (1024.0 * 1024.0);
    }
    server.stop();
    serving.join();
}

}  // namespace

BENCHMARK(BM_BoardPage)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardCovers)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    platform::posix::releaseLargeBuffersWhenFreed();  // as the application does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
