/*
 * Tests for the upload compressor. compressForUpload draws a photo so that its longer side is a
 * given length, then encodes JPEGs at qualities 1.0, 0.9, 0.8, and so on, until one fits a byte
 * limit within a pass count. uprightImage turns a photo upright and caps its longer pixel side at
 * 1024. compressPickedImage combines the two, falls back to an upright copy at quality 0.5 and
 * prints to the shared console. compressPickedImageAsync runs it on a background queue and
 * delivers the result on the main queue. Expected bytes come from re-encoding the same drawing, so
 * the tests check which quality the search lands on, not hard-coded sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include <png.h>
#include <turbojpeg.h>

#include "ImageFixtures.h"
#include "Pictavo/Class/Template/Base/LXImageCompressor.h"
#include "Platform/Console.h"
#include "Platform/testing/TestPlatform.h"

namespace {

using fixtures::Rgb;
using platform::Image;
using platform::ImageOrientation;
using namespace pictavo;

// Camera-sized JPEGs, made once: a photo-like one and one with heavy sensor noise.
const std::string& cameraJpeg() {
    // A function-local static: each 4000 x 3000 fixture is built and encoded on first use and
    // shared by every later test.
    static const std::string bytes = fixtures::jpeg(*fixtures::photo(4000, 3000, 3), 92, TJSAMP_420);
    return bytes;
}
const std::string& noisyJpeg() {
    // With noise 90, the quality 1.0 encoding is too large for the upload limit, which the
    // noisy-photo test asserts.
    static const std::string bytes = fixtures::jpeg(*fixtures::photo(4000, 3000, 90, 7), 92, TJSAMP_420);
    return bytes;
}

// One pass's output: the quality exactly as the running sum produced it, and the JPEG bytes
// encoded at it.
struct Encoding {
    double quality;
    std::string bytes;
};

// The JPEGs of the passes, by re-encoding: the drawn picture at 1.0, 0.9, 0.8, ... (running sum).
std::vector<Encoding> passEncodings(const Image& image, platform::Size target, int passes) {
    // Drawn once at the image's own scale, so every pass re-encodes identical pixels.
    const auto drawn = platform::drawImage(image, target, image.scale());
    std::vector<Encoding> encodings;
    double quality = 1.0;
    // The running sum keeps its rounding error: 1.0, 0.9, 0.8, 0.7000000000000001 and so on. The
    // eleventh value is about 1e-16, not 0, and results can be compared with == against the
    // compressor's qualities.
    for (int pass = 1; pass <= passes; ++pass, quality += -0.1) {
        encodings.push_back({quality, *platform::encodeJpeg(*drawn, quality)});
    }
    return encodings;
}

// A valid upload decodes to pixels, fits kLargestUploadBytes, and has a longer pixel side of at
// most 1024.
bool isValidUpload(const std::string& bytes) {
    auto image = Image::decode(bytes);
    return image && image->bitmap() && bytes.size() <= kLargestUploadBytes &&
           std::max(image->pixelWidth(), image->pixelHeight()) <= 1024;
}

std::vector<std::string> consoleLinesOf(const std::function<void()>& work) {
    // Clearing first means the returned lines are only those printed while work ran.
    platform::Console::shared().clear();
    work();
    return platform::Console::shared().lines();
}

// ---- compressForUpload ----

TEST(CompressForUpload, CameraPhotoBecomes1024x768AtQualityOneWhenThatFits) {
    auto photo = Image::decode(cameraJpeg());
    ASSERT_TRUE(photo);
    auto result = compressForUpload(*photo, kLargestUploadBytes, kCompressionPasses, kUploadLongerSide);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->image.pixelWidth(), 1024);
    EXPECT_EQ(result->image.pixelHeight(), 768);
    EXPECT_EQ(result->image.scale(), 1.0);
    EXPECT_LE(result->bytes.size(), kLargestUploadBytes);
    // One pass gives the quality 1.0 encoding of the same 1024 x 768 drawing.
    const auto reference = passEncodings(*photo, {1024, 768}, 1);
    EXPECT_EQ(result->bytes, reference[0].bytes) << "encoded at quality 1.0";
    ASSERT_TRUE(result->image.sourceData());
    EXPECT_EQ(*result->image.sourceData(), result->bytes) << "the image is the one decoded from the bytes";
}

TEST(CompressForUpload, NoisyPhotoTakesTheFirstLowerQualityThatFits) {
    auto photo = Image::decode(noisyJpeg());
    ASSERT_TRUE(photo);
    const auto encodings = passEncodings(*photo, {1024, 768}, kCompressionPasses);
    // The expected answer is the first quality in the 1.0, 0.9, ... sequence whose bytes fit.
    const auto fits = std::find_if(encodings.begin(), encodings.end(),
                                   [](const Encoding& e) { return e.bytes.size() <= kLargestUploadBytes; });
    ASSERT_NE(fits, encodings.end());
    ASSERT_NE(fits, encodings.begin()) << "the fixture should need a lower quality";
    auto result = compressForUpload(*photo, kLargestUploadBytes, kCompressionPasses, kUploadLongerSide);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bytes, fits->bytes) << "expected quality " << fits->quality;
    EXPECT_EQ(result->image.pixelWidth(), 1024);
}

TEST(CompressForUpload, PredictedQualityIsTheOneTryingEveryStepFinds) {
    // Photos from smooth to very noisy, against byte limits that put the answer on every step (and
    // beyond the last): the search must land where trying 1.0, 0.9, 0.8, ... in turn lands.
    struct Photo {
        int width;
        int height;
        int noise;
    };
    // Noise from 0 to 140 in both orientations, each with a 1024-pixel longer side, so drawing
    // keeps their size.
    const std::vector<Photo> photos = {{1024, 768, 0},  {1024, 768, 8},  {768, 1024, 25},
                                       {1024, 768, 50}, {1024, 576, 90}, {1024, 768, 140}};
    int cases = 0;
    int encodes = 0;
    for (const auto& p : photos) {
        const Image image(fixtures::photo(p.width, p.height, p.noise, 5));
        const auto encodings = passEncodings(
            image, {static_cast<double>(p.width), static_cast<double>(p.height)}, kCompressionPasses);
        // Limits that cover every possible answer: the upload limit, and one byte under the
        // smallest encoding so that nothing fits. For each pass the list adds its exact size and
        // about 5% above it; the larger limit selects that pass or an earlier one.
        std::vector<std::size_t> limits = {kLargestUploadBytes, encodings.back().bytes.size() - 1};
        for (const auto& e : encodings) {
            limits.push_back(e.bytes.size());
            limits.push_back(e.bytes.size() + (e.bytes.size() / 20));
        }
        for (const auto limit : limits) {
            // The expected pass is the first whose size fits the limit.
            const auto expected = std::find_if(encodings.begin(), encodings.end(),
                                               [&](const Encoding& e) { return e.bytes.size() <= limit; });
            const auto result = compressForUpload(image, limit, kCompressionPasses, kUploadLongerSide);
            const auto what = std::to_string(p.noise) + " noise, limit " + std::to_string(limit);
            // A result must exist exactly when some encoding fits.
            ASSERT_EQ(result.has_value(), expected != encodings.end()) << what;
            ++cases;
            if (result) {
                EXPECT_EQ(result->quality, expected->quality) << what;
                EXPECT_EQ(result->bytes, expected->bytes) << what;
                // encodes counts the JPEGs actually made, which may be fewer than the chosen pass
                // number but never more than the pass limit.
                EXPECT_LE(result->encodes, kCompressionPasses) << what;
                encodes += result->encodes;
            }
        }
    }
    // Reports the average number of encodes per search; nothing asserts it.
    std::printf("%d searches, %.2f encodings each on average\n", cases, static_cast<double>(encodes) / cases);
}

TEST(CompressForUpload, SmallPhotosAreEnlargedUntilTheLongerSideIs1024) {
    // Width, height and expected size. The shorter side is scaled by 1024 over the longer and
    // floored: 400 x 1024 / 600 = 682.67 gives 682, and 7 x 1024 / 300 = 23.89 gives 23. For 49 x
    // 30, 49 times 1024 / 49 falls just under 1024 and floors to 1023, and 30 times the same
    // factor floors to 626.
    const std::vector<std::tuple<int, int, int, int>> cases = {
        {600, 400, 1024, 682},                                                // floor of 682.67
        {400, 600, 682, 1024}, {1024, 1024, 1024, 1024}, {300, 7, 1024, 23},  // floor of 23.89
        {49, 30, 1023, 626},  // 49 x (1024 / 49) is just under 1024 in floating point
    };
    for (const auto& [w, h, expectedW, expectedH] : cases) {
        auto result = compressForUpload(Image(fixtures::photo(w, h, 2)), kLargestUploadBytes,
                                        kCompressionPasses, kUploadLongerSide);
        ASSERT_TRUE(result) << w << "x" << h;
        EXPECT_EQ(result->image.pixelWidth(), expectedW) << w << "x" << h;
        EXPECT_EQ(result->image.pixelHeight(), expectedH) << w << "x" << h;
    }
}

TEST(CompressForUpload, WalksTheQualitiesWithinThePassLimitAndTheCap) {
    const Image image(fixtures::photo(1024, 768, 60, 3));
    // Ten passes, at qualities 1.0 down to about 0.1. Their sizes must fall strictly, so each byte
    // limit below picks out exactly one pass.
    auto encodings = passEncodings(image, {1024, 768}, 10);
    for (std::size_t i = 1; i < encodings.size(); ++i) {
        ASSERT_LT(encodings[i].bytes.size(), encodings[i - 1].bytes.size()) << "sizes fall with the quality";
    }
    // The eleventh pass runs at a quality of about 1e-16: libjpeg quality 1.
    const auto lowest = *platform::encodeJpeg(image, 0.0);
    ASSERT_LT(lowest.size(), encodings[9].bytes.size());

    struct Case {
        const char* name;
        std::size_t largest;
        int passes;
        std::optional<std::string> expected;
    };
    // encodings[5] is the sixth pass, at quality 0.5. A pass count of 0 still runs one pass. At
    // lowest.size(), ten passes never reach the eleventh quality but twenty do, and one byte under
    // it fits nothing, however many passes are allowed.
    const std::vector<Case> cases = {
        {"quality 0.5 on pass 6", encodings[5].bytes.size(), 10, encodings[5].bytes},
        {"pass 6 is beyond a limit of 5", encodings[5].bytes.size(), 5, std::nullopt},
        {"a limit of 6 reaches it", encodings[5].bytes.size(), 6, encodings[5].bytes},
        {"a count below one runs one pass", encodings[0].bytes.size(), 0, encodings[0].bytes},
        {"one pass and too large", encodings[0].bytes.size() - 1, 0, std::nullopt},
        {"ten passes stop at quality 0.1", lowest.size(), 10, std::nullopt},
        {"the eleventh pass runs when asked", lowest.size(), 20, lowest},
        {"no twelfth pass", lowest.size() - 1, 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = compressForUpload(image, c.largest, c.passes, kUploadLongerSide);
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.name;
        if (result) {
            EXPECT_EQ(result->bytes, *c.expected) << c.name;
        }
    }
}

TEST(CompressForUpload, APhotoOfScaleAboveOneNeverPasses) {
    const Image retina(fixtures::photo(800, 600, 0), 2.0);
    // The 100 MiB byte limit rules out file size as the reason for failing.
    EXPECT_FALSE(compressForUpload(retina, 100u << 20, kCompressionPasses, kUploadLongerSide))
        << "drawn at 2048 x 1536 pixels, over the longer side on every pass";
}

TEST(CompressForUpload, GivesNothingWhenNoBitmapCanBeMade) {
    // Image(nullptr) has no pixels. For 5000 x 2, the shorter side scales to 2 x 1024 / 5000 =
    // 0.41, which floors to a zero height.
    EXPECT_FALSE(compressForUpload(Image(nullptr), kLargestUploadBytes, 10, 1024));
    EXPECT_FALSE(compressForUpload(Image(fixtures::photo(5000, 2, 0)), kLargestUploadBytes, 10, 1024))
        << "the target is 1024 x 0";
}

// ---- uprightImage ----

TEST(UprightImage, CapsTheLongerPixelSideAt1024RoundingHalvesAwayFromZero) {
    struct Case {
        int w, h;
        ImageOrientation orientation;
        int expectedW, expectedH;
    };
    // Only a longer pixel side over 1024 is reduced. The other side is scaled by 1024 over the
    // longer one, rounded half away from zero, and kept at one pixel or more. right and
    // leftMirrored swap the output sides; down keeps them.
    const std::vector<Case> cases = {
        {2048, 1000, ImageOrientation::up, 1024, 500},
        {1024, 1024, ImageOrientation::up, 1024, 1024},
        {1000, 2048, ImageOrientation::up, 500, 1024},
        {600, 400, ImageOrientation::up, 600, 400},
        {3000, 2001, ImageOrientation::up, 1024, 683},  // 683.0
        {2048, 1, ImageOrientation::up, 1024, 1},       // 0.5 rounds up
        {1, 2048, ImageOrientation::up, 1, 1024},
        {5000, 1, ImageOrientation::up, 1024, 1},  // 0.2 rounds to 0; kept at one pixel
        {2048, 1000, ImageOrientation::right, 500, 1024},
        {2048, 1000, ImageOrientation::leftMirrored, 500, 1024},
        {2048, 1000, ImageOrientation::down, 1024, 500},
    };
    for (const auto& c : cases) {
        const Image photo(fixtures::solid(c.w, c.h, fixtures::kGreen), 1, c.orientation);
        const Image upright = uprightImage(photo);
        EXPECT_EQ(upright.pixelWidth(), c.expectedW) << c.w << "x" << c.h;
        EXPECT_EQ(upright.pixelHeight(), c.expectedH) << c.w << "x" << c.h;
        EXPECT_EQ(upright.orientation(), ImageOrientation::up);
        EXPECT_EQ(upright.scale(), 1.0);
    }
}

TEST(UprightImage, APhotoWithoutPixelsComesBackUnchanged) {
    const std::string bytes = fixtures::jpeg(*fixtures::photo(300, 200, 8), 90, TJSAMP_420);
    // Half the bytes: the header decodes but the pixels cannot.
    auto truncated = Image::decode(bytes.substr(0, bytes.size() / 2));
    ASSERT_TRUE(truncated);
    Image result(nullptr);
    const auto lines = consoleLinesOf([&] { result = uprightImage(*truncated); });
    // The returned image shares the input's source data instead of holding new bytes.
    EXPECT_EQ(result.sourceData(), truncated->sourceData());
    // Exactly one console line is printed on this path.
    EXPECT_EQ(lines, std::vector<std::string>{"UIImage has no CGImage backing it!"});
}

// ---- the eight orientations, through both paths ----

TEST(PhotoIntake, EveryExifOrientationEndsUpright) {
    // Stored 400 x 200: red, green / blue, white. Which stored corners show at the top left and top
    // right once upright, as the EXIF values define them.
    struct Case {
        int exif;
        Rgb topLeft;
        Rgb topRight;
    };
    using namespace fixtures;
    const std::vector<Case> cases = {{1, kRed, kGreen},   {2, kGreen, kRed},  {3, kWhite, kBlue},
                                     {4, kBlue, kWhite},  {5, kRed, kBlue},   {6, kBlue, kRed},
                                     {7, kWhite, kGreen}, {8, kGreen, kWhite}};
    const std::string stored = jpeg(*quadrants(400, 200), 95, TJSAMP_444);
    for (const auto& c : cases) {
        SCOPED_TRACE("EXIF orientation " + std::to_string(c.exif));
        // Even EXIF values are written big-endian and odd ones little-endian, so both byte orders
        // occur across the eight cases.
        auto photo = Image::decode(withExifOrientation(stored, c.exif, c.exif % 2 == 0));
        ASSERT_TRUE(photo);
        // EXIF values 5 to 8 swap width and height.
        const bool turned = c.exif >= 5;

        // Through compressPickedImage, 400 x 200 is enlarged to 1024 x 512, or 512 x 1024 when
        // turned, and the JPEG sent carries no orientation.
        auto compressed = compressPickedImage(*photo);
        ASSERT_TRUE(compressed && compressed->bytes);
        auto sent = Image::decode(*compressed->bytes);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->orientation(), ImageOrientation::up);
        EXPECT_EQ(sent->pixelWidth(), turned ? 512 : 1024);
        EXPECT_EQ(sent->pixelHeight(), turned ? 1024 : 512);
        auto pixels = sent->bitmap();
        // Probes sit 30 pixels in from the top corners, away from the softened quadrant edges,
        // with a tolerance of 30.
        EXPECT_TRUE(near(pixel(*pixels, 30, 30), c.topLeft, 30));
        EXPECT_TRUE(near(pixel(*pixels, pixels->width() - 31, 30), c.topRight, 30));

        // uprightImage leaves a 400-pixel side alone and only turns the picture.
        const Image upright = uprightImage(*photo);
        EXPECT_EQ(upright.pixelWidth(), turned ? 200 : 400);
        EXPECT_EQ(upright.pixelHeight(), turned ? 400 : 200);
        EXPECT_TRUE(near(pixel(*upright.bitmap(), 10, 10), c.topLeft, 30));
        EXPECT_TRUE(near(pixel(*upright.bitmap(), upright.pixelWidth() - 11, 10), c.topRight, 30));
    }
}

// ---- compressPickedImage ----

TEST(CompressPickedImage, PrintsTheSizesOfASuccessfulCompression) {
    std::optional<CompressedPhoto> photo;
    // 600 x 400 is enlarged to 1024 x 682. The first line prints that size with one decimal, and
    // the second prints the byte count of the JPEG produced.
    const auto lines =
        consoleLinesOf([&] { photo = compressPickedImage(Image(fixtures::photo(600, 400, 2))); });
    ASSERT_TRUE(photo && photo->bytes);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "最终压缩后的图像大小: (1024.0, 682.0)",
                         "最终压缩后的数据大小: " + std::to_string(photo->bytes->size()) + " bytes"}));
}

TEST(CompressPickedImage, FallsBackToAnUprightCopyAtQualityHalf) {
    const std::vector<std::tuple<int, int, int, int>> cases = {
        {2048, 1000, 1024, 500}, {1024, 1024, 1024, 1024}, {800, 600, 800, 600}};
    for (const auto& [w, h, expectedW, expectedH] : cases) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Image retina(fixtures::photo(w, h, 4), 2.0);  // never passes the 1024-pixel check
        std::optional<CompressedPhoto> photo;
        const auto lines = consoleLinesOf([&] { photo = compressPickedImage(retina); });
        // On the fallback path only this single line is printed, with neither of the success
        // lines.
        EXPECT_EQ(lines, std::vector<std::string>{"无法压缩图像到指定的大小和分辨率"});
        ASSERT_TRUE(photo && photo->bytes);
        EXPECT_EQ(photo->image.pixelWidth(), expectedW);
        EXPECT_EQ(photo->image.pixelHeight(), expectedH);
        EXPECT_EQ(photo->image.scale(), 1.0);
        // The fallback is an upright copy at scale 1 with its longer side capped at 1024, and its
        // bytes must equal a fresh 0.5 encoding of that copy.
        EXPECT_EQ(*photo->bytes, *platform::encodeJpeg(photo->image, 0.5))
            << "the upright drawing at quality 0.5";
        EXPECT_TRUE(isValidUpload(*photo->bytes));
    }
}

TEST(CompressPickedImage, OddButReadablePicturesEndAsValidUploads) {
    // 200 x 100 pixels of 16-bit RGB, six bytes each, filled with a repeating byte pattern.
    std::vector<std::uint8_t> sixteenBit(200 * 100 * 6);
    for (std::size_t i = 0; i < sixteenBit.size(); ++i) {
        sixteenBit[i] = static_cast<std::uint8_t>(i * 31);
    }
    auto translucent = platform::Bitmap::create(300, 300, platform::PixelFormat::rgba8);
    for (int i = 0; i < 300 * 300; ++i) {
        // Red follows the index, and alpha cycles through 0 to 255, so every alpha level appears.
        const std::uint8_t p[] = {static_cast<std::uint8_t>(i), 90, 200, static_cast<std::uint8_t>(i % 256)};
        std::memcpy(translucent->data() + i * 4, p, 4);
    }
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"greyscale JPEG", fixtures::greyJpeg(1200, 900, 140)},
        {"CMYK JPEG", fixtures::cmykJpeg(900, 1200, 20, 80, 10, 30)},
        {"16-bit PNG", fixtures::png(200, 100, PNG_COLOR_TYPE_RGB, 16, sixteenBit)},
        {"PNG with alpha",
         fixtures::png(300, 300, PNG_COLOR_TYPE_RGBA, 8,
                       std::vector<std::uint8_t>(translucent->data(), translucent->data() + 300 * 300 * 4))},
        {"WebP with alpha", fixtures::webp(*translucent, true)},
        {"progressive JPEG", fixtures::jpeg(*fixtures::photo(1500, 1000, 5), 90, TJSAMP_420, true)},
    };
    for (const auto& [name, bytes] : cases) {
        auto image = Image::decode(bytes);
        ASSERT_TRUE(image) << name;
        auto photo = compressPickedImage(*image);
        ASSERT_TRUE(photo && photo->bytes) << name;
        EXPECT_TRUE(isValidUpload(*photo->bytes)) << name;
        // Small sources such as the 200 x 100 PNG are enlarged and large ones reduced, so each
        // case ends with a 1024-pixel longer side.
        EXPECT_EQ(std::max(photo->image.pixelWidth(), photo->image.pixelHeight()), 1024) << name;
    }
}

TEST(CompressPickedImage, TruncatedImageDataIsIgnored) {
    const std::string bytes = fixtures::jpeg(*fixtures::photo(1600, 1200, 8), 90, TJSAMP_420);
    // At 20, 50 and 95 percent the header still decodes but the pixels cannot. compressPickedImage
    // then returns nothing rather than taking its fallback.
    for (double kept : {0.2, 0.5, 0.95}) {
        auto image = Image::decode(bytes.substr(0, static_cast<std::size_t>(bytes.size() * kept)));
        ASSERT_TRUE(image);
        EXPECT_FALSE(compressPickedImage(*image)) << kept;
    }
}

TEST(CompressPickedImage, A100MegapixelJpegStaysWithinBoundedMemory) {
    // 10000 x 10000 at quality 80. Its full RGB decode would be 300 MB, above the 200 MiB bound,
    // so the bound cannot be met by holding the full-size pixels.
    const std::string huge = fixtures::streamedJpeg(10000, 10000, 80);
    const bool measured = fixtures::resetPeakResidentMemory();
    const auto before = fixtures::residentMemory();
    auto image = Image::decode(huge);
    ASSERT_TRUE(image);
    auto photo = compressPickedImage(*image);
    const auto growth = fixtures::peakResidentMemory() - before;
    ASSERT_TRUE(photo && photo->bytes);
    EXPECT_TRUE(isValidUpload(*photo->bytes));
    EXPECT_EQ(photo->image.pixelWidth(), 1024);
    // The source is square, so both sides end at 1024.
    EXPECT_EQ(photo->image.pixelHeight(), 1024);
#if defined(__SANITIZE_ADDRESS__)
    (void)measured, (void)growth;  // the sanitizer's own bookkeeping makes resident memory meaningless
#else
    if (measured) {
        EXPECT_LT(growth, 200 << 20) << "peak resident growth " << (growth >> 20) << " MB";
    }
#endif
}

TEST(CompressPickedImage, AsyncRunsOffTheMainQueueAndDeliversOnIt) {
    platform::testing::TestPlatform platform;
    // Installs the test platform, whose queues are run by hand below.
    platform.install();
    std::optional<CompressedPhoto> delivered;
    bool onMain = false;
    int calls = 0;
    compressPickedImageAsync(Image(fixtures::photo(600, 400, 2)), [&](std::optional<CompressedPhoto> photo) {
        ++calls;
        onMain = platform.mainQueue->isMain();
        delivered = std::move(photo);
    });
    // Draining the background queue runs the compression, but the callback is posted to the main
    // queue rather than called directly.
    platform.services.backgroundQueue->drain();
    EXPECT_EQ(calls, 0) << "delivered only when the main queue runs";
    // Running the main queue delivers the result exactly once, on the main queue.
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(delivered && delivered->bytes);
    EXPECT_EQ(delivered->image.pixelWidth(), 1024);
}

}  // namespace
