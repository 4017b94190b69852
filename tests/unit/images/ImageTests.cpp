/*
 * Unit tests for platform::Image across three stages: decoding JPEG, PNG and WebP bytes into an
 * Image that keeps its source bytes and decodes a Bitmap when asked, resampling through
 * platform::drawImage, and JPEG encoding with its quality mapping. Inputs are built by the
 * fixtures helpers, so the expected pixels follow from values set in each test. Several cases also
 * bound resource use. Oversized declared dimensions and truncated data must fail cleanly, and
 * where the peak resident memory counter can be reset, its growth during decoding must stay under
 * a limit.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include <png.h>
#include <turbojpeg.h>

#include "ImageFixtures.h"
#include "Platform/Image.h"

namespace {

using fixtures::Rgb;
using platform::Bitmap;
using platform::Image;
using platform::ImageOrientation;
using platform::PixelFormat;

// Packs RGBA quadruples into one row of bytes, four per pixel in R, G, B, A order; each int is
// narrowed by a cast, so a value outside 0..255 would wrap.
std::vector<std::uint8_t> rgbaRow(const std::vector<std::array<int, 4>>& pixels) {
    std::vector<std::uint8_t> row;
    for (const auto& p : pixels) {
        row.insert(row.end(), {static_cast<std::uint8_t>(p[0]), static_cast<std::uint8_t>(p[1]),
                               static_cast<std::uint8_t>(p[2]), static_cast<std::uint8_t>(p[3])});
    }
    return row;
}

// ---- decoding ----

TEST(ImageDecode, JpegKeepsItsBytesAndDecodesItsPixelsWhenAsked) {
    // Quadrants at quality 95 with 4:4:4 sampling keep colour from bleeding across quadrant edges,
    // so the probes near opposite corners read clean red and white.
    const auto bytes = fixtures::jpeg(*fixtures::quadrants(64, 48), 95, TJSAMP_444);
    auto image = Image::decode(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->sourceFormat(), platform::ImageFormat::jpeg);
    EXPECT_EQ(image->pixelWidth(), 64);
    EXPECT_EQ(image->pixelHeight(), 48);
    EXPECT_EQ(image->size().width, 64);
    EXPECT_EQ(image->scale(), 1.0);
    EXPECT_FALSE(image->hasAlpha());
    ASSERT_TRUE(image->sourceData());
    // The undecoded input is kept byte for byte alongside the decoded metadata.
    EXPECT_EQ(*image->sourceData(), bytes);
    auto pixels = image->bitmap();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->format(), PixelFormat::rgb8);
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*pixels, 2, 2), fixtures::kRed, 8));
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*pixels, 61, 45), fixtures::kWhite, 8));
    // Compared as pointers: the second bitmap() call hands back the same Bitmap object.
    EXPECT_EQ(image->bitmap(), pixels) << "the full-size decode is kept";
}

TEST(ImageDecode, UnusualColourModelsBecomeRgb) {
    // alpha says whether decoding should keep an alpha channel and so produce rgba8; expectedAlpha
    // is the alpha read at the top-left pixel, 255 when the source has none.
    struct Case {
        const char* name;
        std::string bytes;
        Rgb expected;
        bool alpha;
        int expectedAlpha;
    };
    // Four 16-bit RGB pixels, high byte first as PNG stores samples; 0x8080 is expected to narrow
    // to about 128 and 0xFFFF to 255.
    std::vector<std::uint8_t> sixteenBit;
    for (int i = 0; i < 4; ++i) {
        sixteenBit.insert(sixteenBit.end(), {0x80, 0x80, 0x00, 0x00, 0xFF, 0xFF});  // (0x8080, 0, 0xFFFF)
    }
    // The CMYK cases pass ink amounts: full magenta and yellow with no cyan or black should read
    // as red, and black 128 alone as grey 127. The first palette case indexes entry 1 for both
    // pixels; the second indexes entry 0, which is given a transparency of 128.
    const std::vector<Case> cases = {
        {"greyscale JPEG", fixtures::greyJpeg(16, 16, 100), {100, 100, 100}, false, 255},
        {"CMYK JPEG, magenta and yellow ink",
         fixtures::cmykJpeg(16, 16, 0, 255, 255, 0),
         {255, 0, 0},
         false,
         255},
        {"CMYK JPEG, some black", fixtures::cmykJpeg(16, 16, 0, 0, 0, 128), {127, 127, 127}, false, 255},
        {"progressive JPEG",
         fixtures::jpeg(*fixtures::solid(32, 32, {20, 200, 90}), 95, TJSAMP_420, true),
         {20, 200, 90},
         false,
         255},
        {"16-bit PNG", fixtures::png(2, 2, PNG_COLOR_TYPE_RGB, 16, sixteenBit), {128, 0, 255}, false, 255},
        {"greyscale PNG",
         fixtures::png(2, 2, PNG_COLOR_TYPE_GRAY, 8, {77, 77, 77, 77}),
         {77, 77, 77},
         false,
         255},
        {"greyscale PNG with alpha",
         fixtures::png(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 100}),
         {200, 200, 200},
         true,
         100},
        {"palette PNG",
         fixtures::png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 1}, {{0, 0, 0}, {10, 20, 30}}),
         {10, 20, 30},
         false,
         255},
        {"palette PNG with transparency",
         fixtures::png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 0}, {{40, 50, 60}}, {128}),
         {40, 50, 60},
         true,
         128},
        {"RGBA PNG",
         fixtures::png(2, 1, PNG_COLOR_TYPE_RGBA, 8, rgbaRow({{250, 10, 20, 64}, {250, 10, 20, 64}})),
         {250, 10, 20},
         true,
         64},
        {"lossy WebP",
         fixtures::webp(*fixtures::solid(32, 32, {30, 60, 200}), false),
         {30, 60, 200},
         false,
         255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Image::decode(c.bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->hasAlpha(), c.alpha);
        auto pixels = image->bitmap();
        ASSERT_TRUE(pixels);
        // rgba8 appears only when the source carries alpha; every other colour model here must
        // come out as rgb8.
        EXPECT_EQ(pixels->format(), c.alpha ? PixelFormat::rgba8 : PixelFormat::rgb8);
        const Rgb got = fixtures::pixel(*pixels, 0, 0);
        // A tolerance of 6 absorbs JPEG and lossy WebP rounding and the 16-bit narrowing.
        EXPECT_TRUE(fixtures::near(got, c.expected, 6)) << got.r << "," << got.g << "," << got.b;
        EXPECT_EQ(fixtures::alphaAt(*pixels, 0, 0), c.expectedAlpha);
    }
}

TEST(ImageDecode, LosslessWebpKeepsExactPixelsAndAlpha) {
    auto source = Bitmap::create(3, 1, PixelFormat::rgba8);
    // Opaque red, half-transparent green, and a fully transparent pixel whose colour bytes are 1,
    // 2, 3.
    const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 128, 1, 2, 3, 0};
    std::memcpy(source->data(), pixels, sizeof pixels);
    auto image = Image::decode(fixtures::webp(*source, true));
    ASSERT_TRUE(image);
    auto decoded = image->bitmap();
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->format(), PixelFormat::rgba8);
    // The first two pixels, eight bytes, must survive exactly; for the transparent third pixel
    // only its alpha at offset 11 is checked, so its colour bytes may differ.
    EXPECT_EQ(std::memcmp(decoded->data(), pixels, 8), 0);
    EXPECT_EQ(decoded->data()[11], 0);
}

TEST(ImageDecode, AnythingElseIsRefusedWithoutCrashing) {
    const std::string jpegBytes = fixtures::jpeg(*fixtures::photo(64, 64, 4), 90, TJSAMP_420);
    const std::string pngBytes =
        fixtures::png(8, 8, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::uint8_t>(64, 9));
    const std::string webpBytes = fixtures::webp(*fixtures::photo(64, 64, 4), false);
    // Deterministic bytes, so a failing case reproduces on every run.
    std::string garbage(3000, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<char>((i * 7919) % 251);
    }
    std::string badPngCrc = pngBytes;
    // Flips bits at offset 40, past the 8-byte signature and the 25-byte header chunk, so a
    // following chunk no longer matches its CRC.
    badPngCrc[40] ^= 0x55;
    // Each input is either not an accepted format at all or a known format that stops short or
    // fails a check, and decode must return nothing for every one without crashing.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"text", "hello, this is not a picture"},
        {"GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"},
        {"random bytes", garbage},
        {"JPEG marker then garbage", "\xFF\xD8\xFF" + garbage},
        {"JPEG cut inside its header", jpegBytes.substr(0, 120)},
        {"PNG cut short", pngBytes.substr(0, pngBytes.size() - 20)},
        {"PNG with a damaged chunk", badPngCrc},
        {"WebP cut short", webpBytes.substr(0, webpBytes.size() / 2)},
        {"RIFF without WebP", "RIFF\x10\x00\x00\x00WAVEfmt "},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(Image::decode(bytes)) << name;
    }
}

// Cutting at 60% leaves the markers and tables whole, so decode succeeds. The pixel decode fails
// when it is asked for, and drawImage fails with it instead of producing a partial picture.
TEST(ImageDecode, JpegWithTruncatedImageDataDecodesNoPixels) {
    const std::string bytes = fixtures::jpeg(*fixtures::photo(256, 256, 10), 90, TJSAMP_420);
    auto image = Image::decode(bytes.substr(0, bytes.size() * 6 / 10));
    ASSERT_TRUE(image) << "markers and tables are intact";
    EXPECT_FALSE(image->bitmap());
    EXPECT_FALSE(platform::drawImage(*image, {64, 64}, 1));
}

TEST(ImageDecode, ReadsTheEightExifOrientationsInBothByteOrders) {
    const std::string plain = fixtures::jpeg(*fixtures::solid(8, 8, fixtures::kRed), 90, TJSAMP_444);
    // A JPEG without an EXIF block reads as up.
    EXPECT_EQ(Image::decode(plain)->orientation(), ImageOrientation::up);
    // Indexed by EXIF value minus one, so expected[value - 1] is the orientation for EXIF values 1
    // to 8.
    const ImageOrientation expected[] = {ImageOrientation::up,
                                         ImageOrientation::upMirrored,
                                         ImageOrientation::down,
                                         ImageOrientation::downMirrored,
                                         ImageOrientation::leftMirrored,
                                         ImageOrientation::right,
                                         ImageOrientation::rightMirrored,
                                         ImageOrientation::left};
    for (int value = 1; value <= 8; ++value) {
        for (bool bigEndian : {false, true}) {
            auto image = Image::decode(fixtures::withExifOrientation(plain, value, bigEndian));
            ASSERT_TRUE(image) << value;
            EXPECT_EQ(image->orientation(), expected[value - 1]) << value;
            // exifValue must map each orientation back to the value it was read from.
            EXPECT_EQ(platform::exifValue(image->orientation()), value);
        }
    }
    // Value 9 is outside the EXIF range and falls back to up.
    EXPECT_EQ(Image::decode(fixtures::withExifOrientation(plain, 9, false))->orientation(),
              ImageOrientation::up);
}

TEST(ImageDecode, RefusesAPngWhoseCheapestDecodeIsOverTheLimit) {
    // 12000 x 9000 one-bit greyscale: a small file that would fill 324 MB as RGB.
    const int width = 12000;
    const int height = 9000;
    const auto bytes =
        fixtures::png(width, height, PNG_COLOR_TYPE_GRAY, 1,
                      std::vector<std::uint8_t>(static_cast<std::size_t>(width / 8) * height, 0));
    ASSERT_LT(bytes.size(), 1u << 20);
    // Memory is checked only when the peak counter could be reset. A 50 MiB bound is far below the
    // decoded size, so the refusal must come before that allocation.
    const bool measured = fixtures::resetPeakResidentMemory();
    const auto before = fixtures::residentMemory();
    EXPECT_FALSE(Image::decode(bytes));
    if (measured) {
        EXPECT_LT(fixtures::peakResidentMemory() - before, 50 << 20);
    }
}

// A small progressive JPEG whose frame header declares `width` x `height`: its few scans cover a
// corner, and a decoder that believes the header allocates the whole picture's coefficients.
std::string progressiveJpegDeclaring(int width, int height) {
    std::string bytes = fixtures::jpeg(*fixtures::photo(64, 64, 4), 90, TJSAMP_420, true);
    // SOF2, the progressive frame header, which the fixture writes because its last argument asks
    // for a progressive JPEG.
    const auto sof = bytes.find("\xFF\xC2");
    EXPECT_NE(sof, std::string::npos);
    // After the marker come a two-byte segment length and a one-byte sample precision, so the
    // big-endian height sits at offsets 5 and 6 and the width at 7 and 8.
    bytes[sof + 5] = static_cast<char>(height >> 8);
    bytes[sof + 6] = static_cast<char>(height & 0xFF);
    bytes[sof + 7] = static_cast<char>(width >> 8);
    bytes[sof + 8] = static_cast<char>(width & 0xFF);
    return bytes;
}

// A picture declaring more pixels than any real photo is refused from its header, before anything
// of it is decoded; one that may be real but whose decode would need too much working memory fails
// when its pixels are asked for, at any size, without that memory ever being taken.
TEST(ImageDecode, HugeDeclaredSizesFailWithoutTheirMemory) {
    // 32000 x 32000 is over the declared-size limit, so decode itself refuses it.
    const auto crafted = progressiveJpegDeclaring(32000, 32000);
    ASSERT_LT(crafted.size(), 10000u);
    const bool measured = fixtures::resetPeakResidentMemory();
    const auto before = fixtures::residentMemory();
    EXPECT_FALSE(Image::decode(crafted));

    // 15000 x 15000 passes the header check, so decode returns an Image and only bitmap() and
    // drawImage fail.
    const auto large = Image::decode(progressiveJpegDeclaring(15000, 15000));
    ASSERT_TRUE(large) << "within the declared limit: refused only when decoded";
    EXPECT_FALSE(large->bitmap());
    EXPECT_FALSE(platform::drawImage(*large, {300, 400}, 1));  // a cover's tile
    EXPECT_FALSE(platform::drawImage(*large, {24, 32}, 1));    // the smallest DCT scale
    if (measured) {
        // Both failures together must not grow peak resident memory by 200 MiB.
        EXPECT_LT(fixtures::peakResidentMemory() - before, 200 << 20);
    }
}

// ---- drawing ----

TEST(ImageDraw, ReductionAveragesTheCoveredAreaAndEnlargementInterpolates) {
    struct Case {
        std::vector<int> source;
        int width;
        std::vector<int> expected;
    };
    // Grey source values, a target width and the expected values, checked along a row and then
    // along a column. The first three cases reduce by area averaging: 0, 90, 180 into 2 gives (0 +
    // 0.5 x 90) / 1.5 = 30 and (0.5 x 90 + 180) / 1.5 = 150. The last three enlarge or keep size
    // by linear interpolation clamped at the edges. For example, 0, 100 into 3 puts the centres at
    // about -0.17, 0.5 and 1.17, giving 0, 50, 100.
    const std::vector<Case> cases = {
        {{0, 0, 255, 255}, 2, {0, 255}},
        {{0, 90, 180}, 2, {30, 150}},         // each target pixel covers one and a half source pixels
        {{10, 20, 30, 40, 50, 60}, 1, {35}},  // the mean of all
        {{0, 100}, 4, {0, 25, 75, 100}},      // pixel centres at -0.25, 0.25, 0.75, 1.25
        {{0, 100}, 3, {0, 50, 100}},
        {{7, 9, 11}, 3, {7, 9, 11}},
    };
    for (const auto& c : cases) {
        Image row(fixtures::greyRow(c.source));
        auto drawn = platform::drawImage(row, {static_cast<double>(c.width), 1}, 1);
        ASSERT_TRUE(drawn);
        auto pixels = drawn->bitmap();
        ASSERT_EQ(pixels->width(), c.width);
        std::vector<int> got;
        for (int x = 0; x < c.width; ++x) {
            got.push_back(fixtures::pixel(*pixels, x, 0).r);
        }
        EXPECT_EQ(got, c.expected);
        // The same along the other axis.
        auto columnPixels = Bitmap::create(1, static_cast<int>(c.source.size()), PixelFormat::rgb8);
        for (std::size_t i = 0; i < c.source.size(); ++i) {
            std::memset(columnPixels->row(static_cast<int>(i)), c.source[i], 3);
        }
        // A target of {1, width} resamples only vertically, so it must reproduce the row result.
        auto column = platform::drawImage(Image(columnPixels), {1, static_cast<double>(c.width)}, 1);
        ASSERT_TRUE(column);
        std::vector<int> down;
        for (int y = 0; y < c.width; ++y) {
            down.push_back(fixtures::pixel(*column->bitmap(), 0, y).r);
        }
        EXPECT_EQ(down, c.expected);
    }
}

TEST(ImageDraw, TransparentPixelsLendNoColourWhenResampled) {
    auto source = Bitmap::create(2, 1, PixelFormat::rgba8);
    // Opaque red next to fully transparent green.
    const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 0};
    std::memcpy(source->data(), pixels, sizeof pixels);
    auto drawn = platform::drawImage(Image(source), {1, 1}, 1);
    ASSERT_TRUE(drawn);
    auto out = drawn->bitmap();
    ASSERT_EQ(out->format(), PixelFormat::rgba8);
    // Colour is weighted by alpha, so the transparent green adds nothing and the pixel stays red,
    // while alpha averages 255 and 0 to 127.5 and lands on 128.
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*out, 0, 0), fixtures::kRed, 1));
    EXPECT_EQ(fixtures::alphaAt(*out, 0, 0), 128);
}

TEST(ImageDraw, SizesAreInPointsTimesTheScale) {
    Image image(fixtures::solid(10, 10, fixtures::kBlue));
    // {4, 3} points at scale 2 is 8 x 6 pixels; size() stays in points.
    auto drawn = platform::drawImage(image, {4, 3}, 2);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixelWidth(), 8);
    EXPECT_EQ(drawn->pixelHeight(), 6);
    EXPECT_EQ(drawn->size().width, 4);
    EXPECT_EQ(drawn->scale(), 2);
    // 30 x 20 pixels turned left at scale 2: size() reports the upright width, 20 / 2 = 10 points.
    EXPECT_EQ(Image(fixtures::solid(30, 20, fixtures::kRed), 2, ImageOrientation::left).size().width, 10);

    auto same = platform::drawImage(image, {10, 10}, 1);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->bitmap(), image.bitmap()) << "drawing at the same size shares the pixels";

    // A zero side fails. So does 0.4 points at scale 1, which is under one pixel, and 20000 x
    // 20000 is over the pixel limit.
    EXPECT_FALSE(platform::drawImage(image, {0, 10}, 1));
    EXPECT_FALSE(platform::drawImage(image, {10, 0.4}, 1));
    EXPECT_FALSE(platform::drawImage(image, {20000, 20000}, 1)) << "over the pixel limit";
}

TEST(ImageDraw, HonoursTheOrientationOnlyWhenAsked) {
    // 40 x 20 quadrants stored as right: upright the picture is 20 x 40, with the stored blue
    // quadrant at the top left.
    Image stored(fixtures::quadrants(40, 20), 1, ImageOrientation::right);
    auto upright = platform::drawImage(stored, {20, 40}, 1);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->orientation(), ImageOrientation::up);
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*upright->bitmap(), 0, 0), fixtures::kBlue, 0));
    // Passing false draws the stored pixels as they are, in the stored 40 x 20 shape, so red stays
    // at the top left.
    auto asStored = platform::drawImage(stored, {40, 20}, 1, false);
    ASSERT_TRUE(asStored);
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*asStored->bitmap(), 0, 0), fixtures::kRed, 0));

    // drawUpright turns the picture at its own pixel size, and the stored red corner lands at the
    // top right, x = 19.
    auto turned = platform::drawUpright(stored);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->pixelWidth(), 20);
    EXPECT_EQ(turned->pixelHeight(), 40);
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*turned->bitmap(), 19, 0), fixtures::kRed, 0));
}

TEST(ImageDraw, AJpegDrawnSmallMatchesItsFullSizeDrawing) {
    auto source = fixtures::photo(800, 600, 0);
    auto image = Image::decode(fixtures::jpeg(*source, 95, TJSAMP_444));
    ASSERT_TRUE(image);
    auto reduced = platform::drawImage(*image, {200, 150}, 1);  // decoded at a quarter of its size
    // The reference wraps only the full-size bitmap, so it is drawn by resampling those 800 x 600
    // pixels.
    auto full = platform::drawImage(Image(image->bitmap()), {200, 150}, 1);
    ASSERT_TRUE(reduced && full);
    int worst = 0;
    // Samples every seventh pixel each way; the worst channel difference between the two paths
    // must stay within 12.
    for (int y = 0; y < 150; y += 7) {
        for (int x = 0; x < 200; x += 7) {
            const Rgb a = fixtures::pixel(*reduced->bitmap(), x, y);
            const Rgb b = fixtures::pixel(*full->bitmap(), x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    }
    EXPECT_LE(worst, 12);
}

// ---- encoding ----

TEST(ImageEncode, QualityMapsToTheLibjpegScale) {
    // Quality from 0 to 1 scales to libjpeg's 1 to 100 and is clamped at both ends.
    // 0.7000000000000001 is what 1.0 minus 0.1 three times gives in doubles, and it still maps to
    // 70. 0.0 and 1e-16 both give the minimum, 1.
    const std::vector<std::pair<double, int>> cases = {
        {1.0, 100}, {0.5, 50},  {0.735, 74}, {0.7000000000000001, 70},
        {0.0, 1},   {1e-16, 1}, {-1, 1},     {3, 100}};
    for (const auto& [quality, expected] : cases) {
        EXPECT_EQ(platform::jpegQuality(quality), expected) << quality;
    }
}

TEST(ImageEncode, EncodesAtTheMappedQualityWithChromaByQuality) {
    auto pixels = fixtures::photo(96, 64, 6);
    const Image image(pixels);
    // Output must equal fixtures::jpeg byte for byte: 1.0 and 0.9 keep 4:4:4 chroma, while 0.5
    // uses 4:2:0.
    EXPECT_EQ(platform::encodeJpeg(image, 1.0), fixtures::jpeg(*pixels, 100, TJSAMP_444));
    EXPECT_EQ(platform::encodeJpeg(image, 0.9), fixtures::jpeg(*pixels, 90, TJSAMP_444));
    EXPECT_EQ(platform::encodeJpeg(image, 0.5), fixtures::jpeg(*pixels, 50, TJSAMP_420));
}

TEST(ImageEncode, WritesThePictureUprightAndFlattensTransparencyOntoBlack) {
    // Quadrants marked left are written turned, as a 20 x 40 JPEG with no orientation, and the
    // green quadrant now sits at the top left.
    auto turned = Image::decode(
        *platform::encodeJpeg(Image(fixtures::quadrants(40, 20), 1, ImageOrientation::left), 0.95));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->pixelWidth(), 20);
    EXPECT_EQ(turned->orientation(), ImageOrientation::up);
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*turned->bitmap(), 2, 2), fixtures::kGreen, 10));

    auto translucent = Bitmap::create(8, 8, PixelFormat::rgba8);
    for (int i = 0; i < 64; ++i) {
        // Every pixel is red at alpha 128. JPEG has no alpha, so the colour is composited onto
        // black: 255 x 128 / 255 gives about 128.
        const std::uint8_t p[] = {255, 0, 0, 128};
        std::memcpy(translucent->data() + i * 4, p, 4);
    }
    auto flattened = Image::decode(*platform::encodeJpeg(Image(translucent), 1.0));
    ASSERT_TRUE(flattened);
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*flattened->bitmap(), 4, 4), {128, 0, 0}, 3));
}

}  // namespace
