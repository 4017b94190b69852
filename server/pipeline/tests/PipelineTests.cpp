/*
 * Drives the local image pipeline through its public generate and coverPicture calls and judges
 * only the JPEG bytes it returns. Synthetic portraits and flat colours are built as packed RGB
 * bytes and encoded with TurboJPEG. The outputs are decoded again and measured by region means, a
 * detail score and exact byte comparison. Pictures from the standard photos are made once per kind
 * in standardPictures and shared by the tests that only read them. Every other test generates
 * through its own fixture pipeline. The checks cover labels and counts, determinism, how the
 * pictures follow the photos, accepted photo shapes, exact error reasons and cover sizes.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pipeline/ImagePipeline.h"

namespace refserver {
namespace {

// ---- Fixtures: synthetic photos encoded with TurboJPEG, decoded outputs ----

struct Colour {
    int r, g, b;
};

// Packed RGB rows with three bytes per pixel and no padding, so the row stride is width * 3, as
// encode and decode pass to TurboJPEG.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    Colour at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // Each channel is clamped to 0..255, so callers may pass raw arithmetic: 300 is stored as 255
    // and -5 as 0.
    void set(int x, int y, Colour c) {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        rgb[i] = static_cast<unsigned char>(std::clamp(c.r, 0, 255));
        rgb[i + 1] = static_cast<unsigned char>(std::clamp(c.g, 0, 255));
        rgb[i + 2] = static_cast<unsigned char>(std::clamp(c.b, 0, 255));
    }
};

struct MeanColour {
    double r = 0, g = 0, b = 0;
};

// Quality 92 with the given chroma subsampling. A failed compression gives an empty string, which
// AcceptsSmallWideLargeAndGreyPhotos checks before use.
std::string encode(const Image& image, int subsampling = TJSAMP_420) {
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle.get(), image.rgb.data(), image.width, image.width * 3, image.height,
                               TJPF_RGB, &buffer, &size, subsampling, 92, 0);
    // The bytes are copied into the string before tjFree releases TurboJPEG's buffer. The buffer
    // is freed whether or not compression succeeded.
    std::string out = rc == 0 ? std::string(reinterpret_cast<const char*>(buffer), size) : std::string();
    tjFree(buffer);
    return out;
}

// Decodes a JPEG the pipeline produced; an empty image when it does not decode cleanly.
Image decode(const std::string& jpeg) {
    // The header is read first so the output buffer can be sized w * h * 3 before decompressing.
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes, jpeg.size(), &w, &h, &subsampling, &colourspace) != 0) {
        return {};
    }
    Image image{w, h, std::vector<unsigned char>(static_cast<std::size_t>(w) * h * 3)};
    // With TJFLAG_STOPONWARNING a warning also fails, so damaged output gives width 0 instead of a
    // partly decoded picture.
    if (tjDecompress2(handle.get(), bytes, jpeg.size(), image.rgb.data(), w, w * 3, h, TJPF_RGB,
                      TJFLAG_STOPONWARNING) != 0) {
        return {};
    }
    return image;
}

// Averages each channel over the half-open rectangle [x0, x1) x [y0, y1).
MeanColour mean(const Image& image, int x0, int y0, int x1, int y1) {
    MeanColour m;
    double n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Colour c = image.at(x, y);
            m.r += c.r;
            m.g += c.g;
            m.b += c.b;
            n += 1;
        }
    }
    return {m.r / n, m.g / n, m.b / n};
}

MeanColour mean(const Image& image) {
    return mean(image, 0, 0, image.width, image.height);
}

// Mean absolute horizontal and vertical difference: a measure of how much fine detail a picture has.
double detail(const Image& image) {
    double sum = 0;
    for (int y = 1; y < image.height; ++y) {
        for (int x = 1; x < image.width; ++x) {
            const Colour c = image.at(x, y), l = image.at(x - 1, y), u = image.at(x, y - 1);
            sum += std::abs(c.g - l.g) + std::abs(c.g - u.g);
        }
    }
    return sum / (static_cast<double>(image.width) * image.height);
}

Image solid(int width, int height, Colour colour) {
    Image image{width, height, std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.set(x, y, colour);
        }
    }
    return image;
}

// A stylised head-and-shoulders portrait: graded background, shirt, face with eyes and mouth, fine stripes
// in the hair so the picture has detail to keep or soften.
Image portrait(int width, int height, Colour background, Colour skin, Colour shirt) {
    // The face ellipse is centred at (width/2, 0.42 height) with radii 0.2 width and 0.24 height.
    // For 600 x 800 that is centre (300, 336) and radii 120 and 192, in the units of dx and dy
    // below.
    Image image = solid(width, height, background);
    const double cx = width / 2.0, cy = height * 0.42, rx = width * 0.2, ry = height * 0.24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The background is darkened to 75% at the top, rising to almost full strength at the
            // bottom.
            const double shade = 0.75 + 0.25 * y / height;
            Colour c{static_cast<int>(background.r * shade), static_cast<int>(background.g * shade),
                     static_cast<int>(background.b * shade)};
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            // The shirt covers rows below 72% of the height within 34% of the width either side of
            // centre. It is drawn before the ellipse, so the face overwrites it where they
            // overlap.
            if (y > height * 0.72 && std::abs(x - cx) < width * 0.34) {
                c = shirt;
            }
            if (dx * dx + dy * dy < 1.0) {
                c = skin;
                // The top of the ellipse is hair, striped in three-pixel columns by the parity of
                // x / 3. This is the fine detail that the age and detail checks rely on.
                if (dy < -0.55) {
                    c = (x / 3) % 2 == 0 ? Colour{40, 25, 15} : Colour{90, 60, 35};  // hair
                }
                // Two round eyes at dx = ±0.38, dy = -0.1 in ellipse units, of radius sqrt(0.012),
                // about 0.11.
                const double ex = std::abs(dx) - 0.38, ey = dy + 0.1;
                if (ex * ex + ey * ey < 0.012) {
                    c = {20, 20, 30};  // eyes
                }
                // The mouth is a band at dy 0.45 to 0.55, |dx| < 0.35.
                if (std::abs(dx) < 0.35 && std::abs(dy - 0.5) < 0.05) {
                    c = {170, 40, 50};  // mouth
                }
            }
            image.set(x, y, c);
        }
    }
    return image;
}

// A function-local static, so each standard photo is encoded once, on first use. The three differ
// in size (600 x 800, 720 x 960, 800 x 800) and in every colour.
const std::string& alice() {
    static const std::string jpeg = encode(portrait(600, 800, {90, 150, 90}, {230, 190, 160}, {40, 60, 160}));
    return jpeg;
}
const std::string& bob() {
    static const std::string jpeg =
        encode(portrait(720, 960, {180, 180, 200}, {160, 110, 80}, {170, 40, 40}));
    return jpeg;
}
const std::string& carol() {
    static const std::string jpeg =
        encode(portrait(800, 800, {210, 170, 120}, {250, 210, 190}, {30, 140, 120}));
    return jpeg;
}

// Every test fixes the two remaining input fields to "other" and an empty string; only the photos
// and the gender vary.
PipelineInput input(std::vector<std::string> photos, std::string gender = "girl") {
    return {std::move(photos), std::move(gender), "other", ""};
}

// An error result becomes a non-fatal failure carrying the pipeline's reason, and an empty list is
// returned.
std::vector<GeneratedPicture> pictures(const PipelineResult& result) {
    if (const auto* error = std::get_if<PipelineError>(&result)) {
        ADD_FAILURE() << "pipeline failed: " << error->reason;
        return {};
    }
    return std::get<std::vector<GeneratedPicture>>(result);
}

// The "<no error>" sentinel makes a success compare unequal to every expected reason.
std::string errorOf(const PipelineResult& result) {
    const auto* error = std::get_if<PipelineError>(&result);
    return error != nullptr ? error->reason : "<no error>";
}

// Each test gets a fresh pipeline, an instance separate from the one in standardPictures.
class PipelineTest : public ::testing::Test {
  protected:
    std::unique_ptr<ImagePipeline> pipeline = makeLocalImagePipeline();
};

// ---- Every kind: count, labels, size, determinism ----

struct KindCase {
    const char* name;
    GenerationKind kind;
    std::size_t photoCount;
    std::vector<std::string> labels;  // expected labels in order; the count may only be exceeded by stickers
};

// Each photoCount is the count the kind accepts. RejectsUnusablePhotosWithAReason checks that
// other counts give "wrong number of photos".
const std::vector<KindCase>& kindCases() {
    static const std::vector<KindCase> cases{
        {"Sticker", GenerationKind::Sticker, 1, {"sticker_1", "sticker_2", "sticker_3", "sticker_4"}},
        {"Baby", GenerationKind::Baby, 2, {"baby"}},
        {"BabyBatch", GenerationKind::BabyBatch, 2, {"age_1", "age_2", "age_3", "age_4", "age_5"}},
        {"Hug", GenerationKind::Hug, 2, {"hug_1", "hug_2"}},
    };
    return cases;
}

// One-photo kinds use alice; two-photo kinds use alice then bob, in that order.
std::vector<std::string> photosFor(const KindCase& c) {
    return c.photoCount == 1 ? std::vector<std::string>{alice()} : std::vector<std::string>{alice(), bob()};
}

// The pictures of each kind from the standard photos, made once by a pipeline of their own and shared by
// the tests that only read them.
const std::vector<GeneratedPicture>& standardPictures(GenerationKind kind) {
    // A pipeline of its own, so comparing these cached pictures with the fixture's output also
    // compares two instances.
    static const std::unique_ptr<ImagePipeline> maker = makeLocalImagePipeline();
    // Filled on demand, one entry per kind. Callers must pass only kinds listed in kindCases,
    // because the find_if result is dereferenced.
    static std::map<GenerationKind, std::vector<GeneratedPicture>> made;
    auto found = made.find(kind);
    if (found == made.end()) {
        const auto c = std::find_if(kindCases().begin(), kindCases().end(),
                                    [kind](const KindCase& k) { return k.kind == kind; });
        found = made.emplace(kind, pictures(maker->generate(kind, input(photosFor(*c))))).first;
    }
    return found->second;
}

TEST_F(PipelineTest, EachKindGivesItsLabelledLargeDistinctPictures) {
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<GeneratedPicture>& out = standardPictures(c.kind);
        ASSERT_EQ(out.size(), c.labels.size());
        std::set<std::string> distinct;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].label, c.labels[i]);
            const Image image = decode(out[i].jpeg);
            ASSERT_GT(image.width, 0) << out[i].label << " does not decode";
            // The longer side must be at least 1024 pixels.
            EXPECT_GE(std::max(image.width, image.height), 1024) << out[i].label;
            distinct.insert(out[i].jpeg);
        }
        // The set drops equal byte strings, so equal sizes mean no two variants of one generation
        // are the same.
        EXPECT_EQ(distinct.size(), out.size()) << "variants of one generation must differ";
    }
}

TEST_F(PipelineTest, SameInputGivesIdenticalBytesAcrossCallsAndInstances) {
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.name);
        const auto& first = standardPictures(c.kind);
        // A second generation through the fixture's pipeline. It must match the cached bytes
        // exactly, across both calls and instances.
        const auto second = pictures(pipeline->generate(c.kind, input(photosFor(c))));
        ASSERT_EQ(first.size(), second.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            // Comparing with == inside EXPECT_TRUE keeps a failure message from printing whole
            // JPEGs.
            EXPECT_TRUE(first[i].jpeg == second[i].jpeg) << first[i].label;
        }
    }
}

TEST_F(PipelineTest, DifferentPhotosGiveDifferentPictures) {
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.name);
        // Swapping the parents may give the same baby, so one photo is replaced instead.
        const std::vector<std::string> changed =
            c.photoCount == 1 ? std::vector<std::string>{bob()} : std::vector<std::string>{alice(), carol()};
        // The cached pictures are from alice (and bob); the changed input uses bob alone, or alice
        // with carol.
        const auto& a = standardPictures(c.kind);
        const auto b = pictures(pipeline->generate(c.kind, input(changed)));
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Every variant must change, not only some of them.
            EXPECT_TRUE(a[i].jpeg != b[i].jpeg) << a[i].label;
        }
    }
}

// ---- The pictures follow the photos ----

TEST_F(PipelineTest, BabyTakesItsColourFromTheParents) {
    // Flat colours with 200 in one channel and 30 in the others, so each parent's hue is
    // unmistakable.
    const std::string red = encode(solid(400, 400, {200, 30, 30}));
    const std::string blue = encode(solid(400, 400, {30, 30, 200}));
    const MeanColour fromRed =
        mean(decode(pictures(pipeline->generate(GenerationKind::Baby, input({red, red})))[0].jpeg));
    const MeanColour fromBlue =
        mean(decode(pictures(pipeline->generate(GenerationKind::Baby, input({blue, blue})))[0].jpeg));
    // A baby from two red parents must be redder than blue by more than 60 levels, and from two
    // blue parents the reverse.
    EXPECT_GT(fromRed.r, fromRed.b + 60);
    EXPECT_GT(fromBlue.b, fromBlue.r + 60);

    // One red and one blue parent: a mix of both, between the two single-colour babies.
    const MeanColour mixed =
        mean(decode(pictures(pipeline->generate(GenerationKind::Baby, input({red, blue})))[0].jpeg));
    // The mixed baby must lie at least 30 levels inside both single-colour babies on the red and
    // the blue channel, so it takes colour from each parent.
    EXPECT_LT(mixed.r, fromRed.r - 30);
    EXPECT_LT(mixed.b, fromBlue.b - 30);
    EXPECT_GT(mixed.r, fromBlue.r + 30);
    EXPECT_GT(mixed.b, fromRed.b + 30);
}

TEST_F(PipelineTest, BabyGenderTintsAndAcceptsBothSpellings) {
    // Returns the first picture's bytes for alice and bob with the given gender.
    auto babyFor = [&](const std::string& gender) {
        return pictures(pipeline->generate(GenerationKind::Baby, input({alice(), bob()}, gender)))[0].jpeg;
    };
    const std::string girl = babyFor("girl");
    const std::string boy = babyFor("boy");
    const MeanColour g = mean(decode(girl));
    const MeanColour b = mean(decode(boy));
    // The girl's mean red-minus-blue must exceed the boy's by more than 10 levels.
    EXPECT_GT(g.r - g.b, b.r - b.b + 10) << "a girl is tinted pink, a boy blue";

    // Upper-case "FEMALE" and "MALE" must give the very same bytes as "girl" and "boy".
    EXPECT_TRUE(babyFor("FEMALE") == girl);
    EXPECT_TRUE(babyFor("MALE") == boy);
    // Each of these must give exactly one of the two babies; the test does not fix which.
    for (const std::string gender : {"random", "", "unexpected"}) {
        const std::string chosen = babyFor(gender);
        EXPECT_TRUE(chosen == girl || chosen == boy)
            << "gender '" << gender << "' must resolve to girl or boy";
    }
}

// The detail score must rise strictly from age_1 to age_5. Since the score is never negative, the
// start value of -1 lets the first picture pass on any score.
TEST_F(PipelineTest, BabyBatchGrowsSharperFromYoungestToOldest) {
    const auto& ages = standardPictures(GenerationKind::BabyBatch);
    ASSERT_EQ(ages.size(), 5u);
    double previous = -1.0;
    for (const GeneratedPicture& age : ages) {
        const double d = detail(decode(age.jpeg));
        EXPECT_GT(d, previous) << age.label << " must show more detail than the younger picture";
        previous = d;
    }
}

// Sum of the absolute channel differences: (10, 20, 30) against (12, 18, 30) gives 4.
double colourDistance(const MeanColour& a, const MeanColour& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST_F(PipelineTest, StickersCutTheSubjectOutOfItsBackground) {
    // The same person on a green and on a purple background, and a blue-faced person on green. Beside
    // the head the card must show neither background; in the middle it must show the face.
    auto stickers = [&](Colour background, Colour skin) {
        // 600 x 600 portraits that share the shirt colour and differ only in background or skin.
        const std::string photo = encode(portrait(600, 600, background, skin, {40, 60, 160}));
        return pictures(pipeline->generate(GenerationKind::Sticker, input({photo})));
    };
    const auto green = stickers({40, 200, 40}, {230, 190, 160});
    const auto purple = stickers({150, 40, 200}, {230, 190, 160});
    const auto blueFace = stickers({40, 200, 40}, {60, 60, 200});
    ASSERT_EQ(green.size(), 4u);
    ASSERT_EQ(purple.size(), 4u);
    ASSERT_EQ(blueFace.size(), 4u);
    for (std::size_t i = 0; i < green.size(); ++i) {
        SCOPED_TRACE(green[i].label);
        const Image a = decode(green[i].jpeg);
        const Image b = decode(purple[i].jpeg);
        const Image c = decode(blueFace[i].jpeg);
        // Every card must be 1024 wide, so the fixed blocks below sample the same place on each
        // card.
        ASSERT_EQ(a.width, 1024);
        ASSERT_EQ(b.width, 1024);
        ASSERT_EQ(c.width, 1024);
        // Upper left of the area the photo is drawn in, well away from the head.
        EXPECT_LT(colourDistance(mean(a, 150, 150, 190, 190), mean(b, 150, 150, 190, 190)), 6.0);
        // The 64 x 64 block around (512, 512), the middle of the card.
        const MeanColour faceA = mean(a, 480, 480, 544, 544);
        // A blue face must move this block by more than 25, while the same face on another
        // background must stay within 12.
        EXPECT_GT(colourDistance(faceA, mean(c, 480, 480, 544, 544)), 25.0);
        EXPECT_LT(colourDistance(faceA, mean(b, 480, 480, 544, 544)), 12.0);
    }
}

TEST_F(PipelineTest, HugPutsTheFirstPersonLeftAndTheSecondRight) {
    const std::string red = encode(solid(500, 700, {210, 40, 40}));
    const std::string blue = encode(solid(500, 700, {40, 40, 210}));
    // How much redder than blue each half of the picture is, over the middle third of its height.
    auto redness = [](const Image& image, bool leftHalf) {
        // Compares the left half [0, half) with the right half [half, width), over rows height/3
        // to 2*height/3.
        const int half = image.width / 2;
        const MeanColour m = mean(image, leftHalf ? 0 : half, image.height / 3, leftHalf ? half : image.width,
                                  image.height * 2 / 3);
        return m.r - m.b;
    };
    const auto redFirst = pictures(pipeline->generate(GenerationKind::Hug, input({red, blue})));
    const auto blueFirst = pictures(pipeline->generate(GenerationKind::Hug, input({blue, red})));
    ASSERT_EQ(redFirst.size(), blueFirst.size());
    for (std::size_t i = 0; i < redFirst.size(); ++i) {
        SCOPED_TRACE(redFirst[i].label);
        const Image a = decode(redFirst[i].jpeg);
        const Image b = decode(blueFirst[i].jpeg);
        // Swapping the order of the photos must swap which side is redder, by a margin of more
        // than 80 levels of red minus blue each time.
        EXPECT_GT(redness(a, true) - redness(a, false), 80.0);
        EXPECT_GT(redness(b, false) - redness(b, true), 80.0);
    }
}

// ---- Accepted photo shapes and errors ----

TEST_F(PipelineTest, AcceptsSmallWideLargeAndGreyPhotos) {
    struct Shape {
        const char* name;
        std::string jpeg;
    };
    // The 64 x 64 photo is the accepted minimum, while the 32 x 32 photo in the reject test is
    // refused as too small.
    const std::vector<Shape> shapes{
        {"64x64, the smallest allowed",
         encode(portrait(64, 64, {90, 150, 90}, {230, 190, 160}, {40, 60, 160}))},
        {"wide strip", encode(portrait(2000, 300, {90, 150, 90}, {230, 190, 160}, {40, 60, 160}))},
        {"large, decoded reduced",
         encode(portrait(3200, 2400, {90, 150, 90}, {230, 190, 160}, {40, 60, 160}))},
        {"greyscale", encode(portrait(500, 700, {90, 150, 90}, {230, 190, 160}, {40, 60, 160}), TJSAMP_GRAY)},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ASSERT_FALSE(shape.jpeg.empty());
        // The same photo is given as both parents.
        const auto out = pictures(pipeline->generate(GenerationKind::Baby, input({shape.jpeg, shape.jpeg})));
        ASSERT_EQ(out.size(), 1u);
        const Image image = decode(out[0].jpeg);
        EXPECT_GE(std::max(image.width, image.height), 1024);
    }
}

TEST_F(PipelineTest, RejectsUnusablePhotosWithAReason) {
    const std::string good = alice();
    // Keeps the first half of the bytes, so the data ends part-way through.
    const std::string truncated = good.substr(0, good.size() / 2);
    const std::string tiny = encode(solid(32, 32, {100, 100, 100}));
    // 1200 x 40 is wide enough, but its 40-pixel height is below the minimum.
    const std::string thin = encode(solid(1200, 40, {100, 100, 100}));
    std::string corrupt = good;
    // 64 bytes from the middle, inside the compressed data, are overwritten with 0xFF.
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) {
        corrupt[i] = static_cast<char>(0xFF);
    }
    // A small file whose frame header claims 60000 x 60000 pixels is refused cleanly.
    std::string giant = tiny;
    // Finds the frame header. The assertion stops the test if the encoder wrote another frame
    // type.
    const std::size_t frame = giant.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    for (const std::size_t at : {frame + 5, frame + 7}) {  // height, then width, big-endian
        giant[at] = static_cast<char>(0xEA);
        giant[at + 1] = static_cast<char>(0x60);
    }
    struct Case {
        const char* name;
        GenerationKind kind;
        std::vector<std::string> photos;
        std::string reason;
    };
    // Each case names the exact reason expected. Photo-count errors come before any decoding, and
    // a fault in either photo is reported.
    const std::vector<Case> cases{
        {"text, not a picture",
         GenerationKind::Sticker,
         {"hello, this is not a JPEG"},
         "no decodable picture"},
        {"empty body", GenerationKind::Sticker, {""}, "no decodable picture"},
        {"PNG signature",
         GenerationKind::Sticker,
         {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
         "no decodable picture"},
        {"truncated JPEG", GenerationKind::Sticker, {truncated}, "no decodable picture"},
        {"corrupt JPEG data", GenerationKind::Sticker, {corrupt}, "no decodable picture"},
        {"32x32 photo", GenerationKind::Sticker, {tiny}, "picture too small"},
        {"claims 60000x60000", GenerationKind::Sticker, {giant}, "no decodable picture"},
        {"40 pixels high", GenerationKind::Hug, {good, thin}, "picture too small"},
        {"second parent broken", GenerationKind::Baby, {good, truncated}, "no decodable picture"},
        {"second person tiny", GenerationKind::Hug, {good, tiny}, "picture too small"},
        {"sticker without photo", GenerationKind::Sticker, {}, "wrong number of photos"},
        {"sticker with two photos", GenerationKind::Sticker, {good, good}, "wrong number of photos"},
        {"baby with one parent", GenerationKind::Baby, {good}, "wrong number of photos"},
        {"batch with three photos", GenerationKind::BabyBatch, {good, good, good}, "wrong number of photos"},
        {"hug with one person", GenerationKind::Hug, {good}, "wrong number of photos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A success yields "<no error>", so it fails every case.
        EXPECT_EQ(errorOf(pipeline->generate(c.kind, input(c.photos))), c.reason);
    }
}

// ---- Cover pictures ----

TEST_F(PipelineTest, CoverPicturesHaveTheExactSizeAndFollowTheSeed) {
    // Includes 1 x 1, the smallest size, and shapes both wide and tall.
    const std::vector<std::pair<int, int>> sizes{{1024, 512}, {300, 300}, {600, 900}, {1, 1}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Image image = decode(pipeline->coverPicture("banner-1", w, h));
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
    }
    // The same seed gives the same bytes even from a new instance; a different seed gives
    // different bytes.
    const std::string a = pipeline->coverPicture("Cute stickers", 640, 360);
    EXPECT_TRUE(a == makeLocalImagePipeline()->coverPicture("Cute stickers", 640, 360));
    EXPECT_TRUE(a != pipeline->coverPicture("Baby at five", 640, 360));

    // Different seeds give visibly different pictures, not only different bytes.
    std::set<std::string> tones;
    // Each channel mean is bucketed in steps of 8 levels: a mean of (100.4, 37, 250) becomes
    // "12,4,31". At least 5 of the 6 seeds must fall into different buckets.
    for (const std::string seed : {"a", "b", "c", "d", "e", "f"}) {
        const MeanColour m = mean(decode(pipeline->coverPicture(seed, 200, 200)));
        tones.insert(std::to_string(static_cast<int>(m.r) / 8) + "," +
                     std::to_string(static_cast<int>(m.g) / 8) + "," +
                     std::to_string(static_cast<int>(m.b) / 8));
    }
    EXPECT_GE(tones.size(), 5u);
}

TEST_F(PipelineTest, CoverPictureOfImpossibleSizeIsEmpty) {
    // A zero or negative side, or a side of 9000, must give an empty string and no picture.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 100}, {100, -1}, {9000, 10}, {10, 9000}}) {
        EXPECT_TRUE(pipeline->coverPicture("seed", w, h).empty()) << w << "x" << h;
    }
}

}  // namespace
}  // namespace refserver
