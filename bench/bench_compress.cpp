// The upload compression of a picked photo, side by side with two command-line tools making the same
// 1024-pixel JPEG at quality 100 from the same file, in the same run:
//
//   ours:          read in.jpg, Image::decode, compressForUpload(1,048,576 bytes, 10 passes, 1024), write
//   vipsthumbnail: vipsthumbnail in.jpg -s 1024 -o out.jpg[Q=100]
//   ImageMagick:   convert in.jpg -resize 1024x1024 -quality 100 out.jpg
//   spawn:         /bin/true (what starting any process costs here, for context; subtracted from nothing)
//
// Two inputs, both 4000 x 3000 camera-like JPEGs (quality 92, 4:2:0) written to a temporary folder: a
// photo-like picture that fits at quality 1.0, and a noisy one that needs lower qualities (more passes).
// Repetitions run interleaved at random; the medians give the ratios printed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Pictavo/Class/Template/Base/LXImageCompressor.h"
#include "Platform/Console.h"
#include "Platform/Image.h"
#include "Platform/Storage.h"

// The child processes started by run are handed this process's environment, so PATH and the tools'
// own settings carry over to them.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A camera-like picture: smooth gradients, fine texture and per-pixel noise of about `noise` levels.
std::string cameraJpeg(int width, int height, int noise, std::uint32_t seed) {
    // Interleaved RGB, three bytes a pixel; the width is widened to size_t before the multiply, so
    // 4000 x 3000 x 3 = 36,000,000 bytes is computed in size_t.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    // The picture is separable: each column and row gets its profile once, and every pixel only
    // adds and multiplies them, so the 12 million pixels need no sine calls of their own.
    std::vector<float> column(width), columnFine(width), row(height), rowFine(height);
    for (int x = 0; x < width; ++x) {
        const double fx = static_cast<double>(x) / width;
        // Coarse gradients of amplitude 60 + 25; with the row's 55 + 20 the sum `base` stays
        // within about -160..160.
        column[x] = static_cast<float>(60 * std::sin(fx * 4.1) + 25 * std::sin(fx * 17.0));
        // Fine texture with a period of about 30 pixels (the row's is about 37), which JPEG has to
        // keep as detail.
        columnFine[x] = static_cast<float>(std::sin(x * 0.21));
    }
    for (int y = 0; y < height; ++y) {
        const double fy = static_cast<double>(y) / height;
        row[y] = static_cast<float>(55 * std::cos(fy * 3.3) + 20 * std::sin(fy * 13.0));
        rowFine[y] = static_cast<float>(std::cos(y * 0.17));
    }
    // Xorshift state. The +1 keeps it nonzero even for seed 0, since a zero state would stay zero
    // forever.
    std::uint32_t state = seed * 2654435761u + 1;
    // `state % span - noise` is an integer in [-noise, noise]: noise 3 gives -3..3, noise 90 gives
    // -90..90.
    const auto span = static_cast<std::uint32_t>(2 * noise + 1);
    unsigned char* p = pixels.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 3) {
            const float texture = 14 * columnFine[x] * rowFine[y];
            const float base = column[x] + row[y];
            int n[3] = {0, 0, 0};
            for (int& v : n) {
                // One xorshift step (shifts 13, 17, 5) per channel, so each pixel draws three
                // values.
                state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                v = static_cast<int>(state % span) - noise;
            }
            // Rounds to the nearest integer and then clamps to 0..255.
            const auto clamp = [](double v) {
                return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L));
            };
            // Each channel weighs `base` and `texture` differently, some with the opposite sign,
            // so the picture has colour and is not grey.
            p[0] = clamp(128 + base + texture + n[0]);
            p[1] = clamp(110 + 0.7 * base - texture + n[1]);
            p[2] = clamp(96 - 0.5 * base + 0.5 * texture + n[2]);
        }
    }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 tells turbojpeg the rows are packed at width x 3 bytes; 4:2:0 at quality 92 as
    // stated above.
    tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 92, 0);
    // The bytes are copied out because turbojpeg allocated `out`, and it must go back through
    // tjFree.
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

// Splits PATH on ':' and tries each directory. For "/usr/bin:/bin" it checks /usr/bin/<tool>, then
// /bin/<tool>; after the last entry `end` is the size, so start = size + 1 ends the loop.
bool onPath(const char* tool) {
    const char* path = std::getenv("PATH");
    // Falls back to /usr/bin:/bin when PATH is unset.
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (::access((dirs.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Runs a command to its end; false when it could not start or failed.
bool run(const std::vector<std::string>& command) {
    // A null-terminated argv whose pointers point into `command`, which outlives the spawn.
    std::vector<char*> argv;
    for (const auto& a : command) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's standard output goes to /dev/null so it does not mix into the benchmark table;
    // standard error is left alone.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks argv[0] up on PATH and returns an error number rather than setting errno.
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Only a normal exit with status 0 counts; a child killed by a signal gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Input {
    std::string name;
    fs::path file;
};

fs::path workDirectory() {
    // One folder per process, made on the first call; the pid in its name keeps runs at the same
    // time apart, and main removes it at the end.
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("lumora-bench-compress-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void compressOurs(benchmark::State& state, const Input& input) {
    const fs::path out = workDirectory() / ("ours-" + input.name + ".jpg");
    // Each iteration does the whole file-to-file job, reading, decoding, compressing and writing,
    // to match what the tools do.
    for (auto _ : state) {
        auto bytes = platform::readFile(input.file);
        auto image = platform::Image::decode(std::move(*bytes));
        auto result = pictavo::compressForUpload(*image, pictavo::kLargestUploadBytes,
                                                 pictavo::kCompressionPasses, pictavo::kUploadLongerSide);
        if (!result || !platform::writeFileAtomically(out, result->bytes)) {
            // An error run is never stored in MedianReporter, so the summary shows -1 for it.
            state.SkipWithError("compression failed");
            break;
        }
    }
}

void runCommand(benchmark::State& state, const std::vector<std::string>& command) {
    for (auto _ : state) {
        if (!run(command)) {
            state.SkipWithError(("failed: " + command[0]).c_str());
            break;
        }
    }
}

// Keeps the median real time of every benchmark for the ratios.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            // Only the "median" aggregate is kept, keyed by the registered name, e.g.
            // "ours/camera"; the adjusted real time is in the benchmark's unit, milliseconds here.
            if (r.aggregate_name == "median" && !r.error_occurred) {
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
            }
        }
        // The runs still go on to the console table.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    platform::Console::shared().setEcho(false);
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    // The default flags go right after the program name, ahead of the user's own arguments. `args`
    // points into these local strings, which live until main returns.
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    std::vector<Input> inputs = {{"camera", workDirectory() / "camera.jpg"},
                                 {"noisy", workDirectory() / "noisy.jpg"}};
    // Noise 3 lets the picture fit at quality 1.0; noise 90 forces lower qualities and more
    // passes. The different seeds keep the two pictures apart.
    platform::writeFileAtomically(inputs[0].file, cameraJpeg(4000, 3000, 3, 1));
    platform::writeFileAtomically(inputs[1].file, cameraJpeg(4000, 3000, 90, 7));

    // Each tool is looked up once; a missing tool's benchmarks are never registered and its ratios
    // print as -1.
    const bool haveVips = onPath("vipsthumbnail");
    const bool haveMagick = onPath("convert");
    for (const auto& input : inputs) {
        {
            // What the routine makes of this input, for the record.
            auto image = platform::Image::decode(*platform::readFile(input.file));
            // An untimed run so the output size and dimensions are printed before the timings.
            auto result = pictavo::compressForUpload(*image, pictavo::kLargestUploadBytes,
                                                     pictavo::kCompressionPasses, pictavo::kUploadLongerSide);
            std::printf("%s: %s, %zu bytes in; ours -> %dx%d, %zu bytes\n", input.name.c_str(),
                        input.file.c_str(), static_cast<std::size_t>(fs::file_size(input.file)),
                        result ? result->image.pixelWidth() : 0, result ? result->image.pixelHeight() : 0,
                        result ? result->bytes.size() : 0);
        }
        // The lambda captures `input` by value, so the benchmark keeps its own copy of the name
        // and path.
        benchmark::RegisterBenchmark(("ours/" + input.name).c_str(),
                                     [input](benchmark::State& s) { compressOurs(s, input); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(8);
        if (haveVips) {
            const std::vector<std::string> command = {
                "vipsthumbnail",
                input.file.string(),
                "-s",
                "1024",
                "-o",
                (workDirectory() / ("vips-" + input.name + ".jpg")).string() + "[Q=100]"};
            benchmark::RegisterBenchmark(("vipsthumbnail/" + input.name).c_str(),
                                         [command](benchmark::State& s) { runCommand(s, command); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(4);
        }
        if (haveMagick) {
            const std::vector<std::string> command = {
                "convert",
                input.file.string(),
                "-resize",
                "1024x1024",
                "-quality",
                "100",
                (workDirectory() / ("magick-" + input.name + ".jpg")).string()};
            benchmark::RegisterBenchmark(("convert/" + input.name).c_str(),
                                         [command](benchmark::State& s) { runCommand(s, command); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(2);
        }
    }
    // Run through PATH as "true"; posix_spawnp resolves it.
    benchmark::RegisterBenchmark("spawn/true", [](benchmark::State& s) { runCommand(s, {"true"}); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(20);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nmedian real time, ms (ratio = ours / tool; aim: ours/vipsthumbnail <= 0.7)\n");
    // Gives -1 for a benchmark with no stored median, meaning a missing tool or a run that failed.
    const auto median = [&](const std::string& name) {
        const auto it = reporter.medians.find(name);
        return it == reporter.medians.end() ? -1.0 : it->second;
    };
    for (const auto& input : inputs) {
        const double ours = median("ours/" + input.name);
        const double vips = median("vipsthumbnail/" + input.name);
        const double magick = median("convert/" + input.name);
        // A ratio is -1 unless both medians are positive.
        std::printf(
            "%-7s ours %8.1f  vipsthumbnail %8.1f  convert %8.1f  ours/vips %.3f  ours/convert %.3f\n",
            input.name.c_str(), ours, vips, magick, vips > 0 && ours > 0 ? ours / vips : -1.0,
            magick > 0 && ours > 0 ? ours / magick : -1.0);
    }
    std::printf("spawn of /bin/true: %.1f ms\n", median("spawn/true"));
    std::error_code ec;
    // The error_code overload means a failure to remove the folder cannot throw at exit.
    fs::remove_all(workDirectory(), ec);
    benchmark::Shutdown();
    return 0;
}
