// Time of one generation of each kind from photos the size the client uploads (longer side 1024).

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "pipeline/ImagePipeline.h"
#include "pipeline/JpegCodec.h"
#include "pipeline/Raster.h"

namespace {

using namespace refserver;

// Builds a 768 x 1024 upright test photo: an elliptical skin-toned patch centred at (384, 430)
// with radii 160 and 230, over a background of the given hue whose value rises from 0.6 at the top
// to about 0.9 at the bottom. The ripple varies the face's value by up to 0.05 along diagonals so
// it is not flat.
std::string photo(float hue) {
    Raster image(768, 1024, 3);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const float dx = (static_cast<float>(x) - 384.0f) / 160.0f;
            const float dy = (static_cast<float>(y) - 430.0f) / 230.0f;
            const bool face = dx * dx + dy * dy < 1.0f;
            const float ripple = 0.05f * std::sin(static_cast<float>(x + y) * 0.2f);
            image.setRgb(x, y,
                         face ? fromHsv(0.07f, 0.35f, 0.9f + ripple)
                              : fromHsv(hue, 0.4f, 0.6f + 0.3f * static_cast<float>(y) / 1024.0f));
        }
    }
    // Encoded at quality 90, so the pipeline is timed from JPEG bytes, as with an upload.
    return encodeJpeg(image, 90);
}

// The pipeline and input are built once, before the timed loop, so only generate is measured.
// Stickers get one photo; every other kind gets a second photo with a different background hue.
void generate(benchmark::State& state, GenerationKind kind) {
    const auto pipeline = makeLocalImagePipeline();
    PipelineInput input;
    input.photos = {photo(0.3f)};
    if (kind != GenerationKind::Sticker) {
        input.photos.push_back(photo(0.6f));
    }
    input.gender = "random";
    for (auto _ : state) {
        // DoNotOptimize keeps the result alive so the call cannot be dropped as unused.
        benchmark::DoNotOptimize(pipeline->generate(kind, input));
    }
}

void BM_Sticker(benchmark::State& state) {
    generate(state, GenerationKind::Sticker);
}
void BM_Baby(benchmark::State& state) {
    generate(state, GenerationKind::Baby);
}
void BM_BabyBatch(benchmark::State& state) {
    generate(state, GenerationKind::BabyBatch);
}
void BM_Hug(benchmark::State& state) {
    generate(state, GenerationKind::Hug);
}

// Times a 1024 x 512 cover picture made from a text seed alone, with no photos.
void BM_Cover(benchmark::State& state) {
    const auto pipeline = makeLocalImagePipeline();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pipeline->coverPicture("Cute stickers", 1024, 512));
    }
}

BENCHMARK(BM_Sticker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baby)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BabyBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hug)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cover)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
