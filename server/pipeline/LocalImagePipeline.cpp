// The built-in picture pipeline: every kind is made from the uploaded photos with plain image processing,
// so the server needs no model files. All steps are deterministic.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pipeline/Effects.h"
#include "pipeline/ImagePipeline.h"
#include "pipeline/JpegCodec.h"
#include "pipeline/Raster.h"

namespace refserver {

namespace {

// Side of the square sticker and baby outputs; the hug pictures are 1536 x 1024 instead.
constexpr int kSide = 1024;  // square outputs
constexpr int kJpegQuality = 90;
// Faces in portraits sit a little above the middle; crops are centred there.
constexpr float kFaceX = 0.5f;
// Normalised crop centre passed to cover and, scaled by kSide, used as the centre of the baby
// lens.
constexpr float kFaceY = 0.42f;

constexpr Rgb kWhite{1.0f, 1.0f, 1.0f};
constexpr Rgb kInk{0.08f, 0.07f, 0.1f};

using Photos = std::vector<Raster>;

// Checks the photo count before decoding anything. The first photo that fails stops the rest, and
// its error decides the message.
std::variant<Photos, PipelineError> decodePhotos(const std::vector<std::string>& photos,
                                                 std::size_t expected) {
    if (photos.size() != expected) {
        return PipelineError{"wrong number of photos"};
    }
    Photos decoded;
    for (const std::string& bytes : photos) {
        auto result = decodeJpeg(bytes, kPipelineMinShortSide, kPipelineWorkingShortSide);
        if (const JpegError* error = std::get_if<JpegError>(&result)) {
            return PipelineError{*error == JpegError::TooSmall ? "picture too small"
                                                               : "no decodable picture"};
        }
        decoded.push_back(std::move(std::get<Raster>(result)));
    }
    return decoded;
}

// Passing an earlier result as `hash` continues the same hash over more text; resolveGender uses
// this to chain the photos.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ull) {
    for (const char ch : text) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A small deterministic generator (splitmix64) for seeded drawings.
class SeededRandom {
  public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
    // Each call advances the state by a fixed step and scrambles a copy, so the sequence depends
    // only on the seed.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi).
    float uniform(float lo, float hi) {
        // The top 53 bits form a double fraction in [0, 1), which is then scaled to the range.
        return lo + (hi - lo) * static_cast<float>(static_cast<double>(next() >> 11) * 0x1.0p-53);
    }

  private:
    std::uint64_t state_;
};

// Collects encoded pictures as they are made, so only one full-size raster is alive at a time. An
// encoder failure fails the whole generation.
class PictureList {
  public:
    // Encodes at once so the caller's raster can be freed. A failed encode is still listed, but it
    // marks the whole list as failed.
    void add(std::string label, const Raster& picture) {
        std::string jpeg = encodeJpeg(picture, kJpegQuality);
        failed_ = failed_ || jpeg.empty();
        pictures_.push_back({std::move(label), std::move(jpeg)});
    }
    // Callable only on an rvalue, because it moves the pictures out.
    PipelineResult result() && {
        if (failed_) {
            return PipelineError{"picture encoding failed"};
        }
        return std::move(pictures_);
    }

  private:
    std::vector<GeneratedPicture> pictures_;
    bool failed_ = false;
};

// Radial gradient: pure `centre` within r = 0.2, where r is 1 at the middle of each side, reaching
// `edge` at r = 1.4, just short of the corners at about 1.41.
Raster filledCanvas(int width, int height, Rgb centre, Rgb edge) {
    Raster canvas(width, height, 3);
    const float hw = static_cast<float>(width) / 2.0f;
    const float hh = static_cast<float>(height) / 2.0f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float r = length((static_cast<float>(x) - hw) / hw, (static_cast<float>(y) - hh) / hh);
            canvas.setRgb(x, y, mix(centre, edge, smoothstep(0.2f, 1.4f, r)));
        }
    }
    return canvas;
}

// ---- Stickers ----

struct StickerLook {
    Rgb backgroundCentre;
    Rgb backgroundEdge;
    // Turns the cropped subject into the styled picture that is later cut out along the mask.
    Raster (*style)(const Raster& subject);
};

Raster popStyle(const Raster& subject) {
    Raster out = posterise(subject, 4);
    // Lines follow the posterised bands: ink starts at a gradient of 0.25 and is full at 0.55.
    inkEdges(out, 0.25f, 0.55f, kInk);
    return out;
}

Raster duotoneStyle(const Raster& subject) {
    return duotone(subject, {0.22f, 0.06f, 0.38f}, {1.0f, 0.8f, 0.58f});
}

Raster comicStyle(const Raster& subject) {
    Raster out = halftone(subject, 9);
    inkEdges(out, 0.35f, 0.7f, kInk);
    return out;
}

Raster sketchStyle(const Raster& subject) {
    return pencilSketch(subject);
}

// The order fixes the labels: sticker_1 is the pop look and sticker_4 the sketch.
const std::array<StickerLook, 4> kStickerLooks{{
    {{1.0f, 0.95f, 0.62f}, {0.98f, 0.78f, 0.33f}, popStyle},
    {{0.78f, 0.97f, 0.9f}, {0.45f, 0.82f, 0.74f}, duotoneStyle},
    {{0.72f, 0.87f, 1.0f}, {0.4f, 0.62f, 0.95f}, comicStyle},
    {{1.0f, 0.9f, 0.93f}, {0.95f, 0.68f, 0.78f}, sketchStyle},
}};

// The white border, its thin dark rim and the drop shadow around the cut-out subject. They depend only
// on the subject's mask, so all sticker styles share them.
struct StickerOutline {
    int left = 0;  // where the subject goes on the card
    int top = 0;
    Raster border;
    Raster rim;
    Raster shadow;
};

StickerOutline outlineFor(const Raster& mask) {
    StickerOutline outline;
    // With the 832-pixel subject, left is 96 and top is 80, which lifts the subject 16 pixels
    // above centre and leaves room for the shadow below.
    outline.left = (kSide - mask.width()) / 2;
    outline.top = (kSide - mask.height()) / 2 - kSide / 64;
    // The mask is placed on a full-size card and blurred, so its values fade outward from the
    // subject's edge.
    Raster spread(kSide, kSide, 1);
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            spread.at(outline.left + x, outline.top + y) = mask.at(x, y);
        }
    }
    blurInPlace(spread, 26);
    outline.border = Raster(kSide, kSide, 1);
    outline.rim = Raster(kSide, kSide, 1);
    for (std::size_t i = 0; i < spread.values().size(); ++i) {
        const float s = spread.values()[i];
        // The border's cut sits higher than the rim's, so the rim reaches further out and shows as
        // a thin dark line outside the white border.
        outline.border.values()[i] = smoothstep(0.05f, 0.12f, s);
        outline.rim.values()[i] = smoothstep(0.015f, 0.04f, s);
    }
    // The shadow is the blurred border; it is shifted only when drawn.
    outline.shadow = blur(outline.border, 18);
    return outline;
}

// Lays the styled subject, cut out along `mask`, on a coloured card inside its outline.
Raster stickerCard(const Raster& styled, const Raster& mask, const StickerOutline& outline,
                   const StickerLook& look) {
    constexpr int kShadowDx = 10;
    constexpr int kShadowDy = 16;
    Raster card = filledCanvas(kSide, kSide, look.backgroundCentre, look.backgroundEdge);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int sx = x - kShadowDx;
            const int sy = y - kShadowDy;
            // Reading the shadow 10 pixels left and 16 up places it down and to the right of the
            // border. Positions that would read before the first row or column get no shadow.
            const float s = (sx >= 0 && sy >= 0) ? outline.shadow.at(sx, sy) : 0.0f;
            Rgb c = card.rgb(x, y);
            // The shadow darkens each channel by a different share, giving a slightly cool shade
            // at up to 45 %.
            c = mix(c, {c.r * 0.55f, c.g * 0.5f, c.b * 0.6f}, 0.45f * s);
            c = mix(c, kInk, 0.85f * outline.rim.at(x, y));
            // The layering order matters: shadow, then rim, then the white border over both, and
            // finally the subject composited on top.
            c = mix(c, kWhite, outline.border.at(x, y));
            card.setRgb(x, y, c);
        }
    }
    composite(card, styled, mask, outline.left, outline.top);
    return card;
}

PipelineResult makeStickers(const Raster& face) {
    // 832 pixels, 13/16 of the card, leaving room for the border and shadow.
    constexpr int kSubjectSide = kSide * 13 / 16;
    const Raster subject = cover(face, kSubjectSide, kSubjectSide, kFaceX, kFaceY);
    // One mask and one outline serve all four looks; only the styling changes from sticker to
    // sticker.
    const Raster mask = subjectMask(subject);
    const StickerOutline outline = outlineFor(mask);
    PictureList pictures;
    for (std::size_t i = 0; i < kStickerLooks.size(); ++i) {
        const StickerLook& look = kStickerLooks[i];
        pictures.add("sticker_" + std::to_string(i + 1),
                     stickerCard(look.style(subject), mask, outline, look));
    }
    return std::move(pictures).result();
}

// ---- Babies ----

enum class BabyGender { Girl, Boy };

// The client sends "girl"/"boy"/"random" or, on the wire, "FEMALE"/"MALE". Anything else is decided by a
// hash of the photos so the same parents always get the same baby.
BabyGender resolveGender(std::string_view gender, const std::vector<std::string>& photos) {
    // Lower-casing lets "FEMALE" and "MALE" match as well.
    std::string lower;
    for (const char ch : gender) {
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    }
    if (lower == "girl" || lower == "female") {
        return BabyGender::Girl;
    }
    if (lower == "boy" || lower == "male") {
        return BabyGender::Boy;
    }
    // The hash covers the photo bytes in order, so swapping father and mother can change the
    // result.
    std::uint64_t hash = fnv1a("baby");
    for (const std::string& photo : photos) {
        hash = fnv1a(photo, hash);
    }
    // Bit 17 of the hash picks the gender.
    return (hash >> 17) & 1u ? BabyGender::Girl : BabyGender::Boy;
}

Rgb genderTint(BabyGender gender) {
    return gender == BabyGender::Girl ? Rgb{1.0f, 0.72f, 0.8f} : Rgb{0.66f, 0.8f, 1.0f};
}

// The parents' faces averaged on a common square crop.
Raster parentBlend(const Raster& father, const Raster& mother) {
    Raster blended = cover(father, kSide, kSide, kFaceX, kFaceY);
    // An even 50/50 mix of the two crops.
    blendInto(blended, cover(mother, kSide, kSide, kFaceX, kFaceY), 0.5f);
    return blended;
}

// `age` runs from 0 (youngest: big soft rounded face, light pastel colour) to 1 (oldest: natural scale,
// crisp, full colour).
Raster babyAtAge(const Raster& parents, float age, Rgb tintColour) {
    const float t = clamp01(age);
    const float side = static_cast<float>(kSide);
    // Younger ages get a stronger centre bulge and more overall zoom: strength 0.34 and zoom 1.18
    // at t = 0, strength 0.04 and zoom 1.0 at t = 1.
    Raster img =
        lens(parents, side * kFaceX, side * kFaceY, side * 0.42f, mix(0.34f, 0.04f, t), mix(1.18f, 1.0f, t));
    // The mask is taken after the lens, so it follows the enlarged face.
    const Raster child = subjectMask(img);
    // Softening runs from radius 6 blended at 60 % for the youngest to radius 1 at 10 % for the
    // oldest.
    const int softRadius = static_cast<int>(std::lround(mix(6.0f, 1.0f, t)));
    blendInto(img, blur(img, softRadius), mix(0.6f, 0.1f, t));
    // Only the older half is sharpened, up to amount 0.6 at t = 1; t = 0.5 itself gets none.
    if (t > 0.5f) {
        unsharp(img, 3, (t - 0.5f) * 1.2f);
    }
    adjust(img, mix(0.06f, 0.0f, t), mix(0.9f, 1.05f, t), mix(0.95f, 1.1f, t));
    // A pastel backdrop in the gender's colour behind the child and a light touch of it on the child.
    const Rgb backdrop = mix(tintColour, kWhite, 0.35f);
    const float onChild = mix(0.12f, 0.04f, t);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Background pixels move halfway to the backdrop, while the child moves only 12 %
            // (youngest) down to 4 % (oldest); the soft mask blends between the two.
            img.setRgb(x, y, mix(img.rgb(x, y), backdrop, mix(0.5f, onChild, child.at(x, y))));
        }
    }
    vignette(img, mix(tintColour, kWhite, 0.55f), 0.75f, 1.3f, 0.5f);
    return img;
}

PipelineResult makeBaby(const Photos& parents, const PipelineInput& input) {
    const Rgb colour = genderTint(resolveGender(input.gender, input.photos));
    PictureList pictures;
    // A single baby at age 0.2 gets lens strength 0.28 and zoom 1.144.
    pictures.add("baby", babyAtAge(parentBlend(parents[0], parents[1]), 0.2f, colour));
    return std::move(pictures).result();
}

PipelineResult makeBabyBatch(const Photos& parents, const PipelineInput& input) {
    constexpr int kAges = 5;
    const Rgb colour = genderTint(resolveGender(input.gender, input.photos));
    const Raster base = parentBlend(parents[0], parents[1]);
    PictureList pictures;
    for (int i = 0; i < kAges; ++i) {
        // Gives ages 0, 0.25, 0.5, 0.75 and 1, labelled age_1 to age_5; the parents' blend is made
        // once and reused.
        const float age = static_cast<float>(i) / (kAges - 1);
        pictures.add("age_" + std::to_string(i + 1), babyAtAge(base, age, colour));
    }
    return std::move(pictures).result();
}

// ---- Hugs ----

struct HugLayout {
    int width;
    int height;
    int overlap;  // pixels where the two people blend into each other
};

// Places the first person on the left and the second on the right; in the overlap a soft seam is moved
// towards whichever side shows its own subject, so neither face is washed out.
Raster sideBySide(const Raster& first, const Raster& second, const HugLayout& layout) {
    // Each panel covers half the width plus half the overlap. Example: width 1536 with overlap 320
    // gives panels of 928, with the right one starting at 608 and the overlap covering columns 608
    // to 927.
    const int panel = (layout.width + layout.overlap) / 2;
    const int rightStart = layout.width - panel;
    const Raster left = cover(first, panel, layout.height, kFaceX, kFaceY);
    const Raster right = cover(second, panel, layout.height, kFaceX, kFaceY);
    const Raster leftMask = subjectMask(left);
    const Raster rightMask = subjectMask(right);
    Raster out(layout.width, layout.height, 3);
    for (int y = 0; y < layout.height; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            // Left of the overlap is pure left panel; right of it is pure right panel.
            if (x < rightStart) {
                out.setRgb(x, y, left.rgb(x, y));
            } else if (x >= panel) {
                out.setRgb(x, y, right.rgb(x - rightStart, y));
            } else {
                const float ramp = smoothstep(static_cast<float>(rightStart), static_cast<float>(panel),
                                              static_cast<float>(x));
                // The term 4 ramp (1 - ramp) is 0 at both ends of the overlap and 1 in its middle,
                // so the shift never makes a step at the seam's ends. It moves the blend by up to
                // 0.5 towards the side whose subject mask is larger at that pixel.
                const float bias = 4.0f * ramp * (1.0f - ramp) * 0.5f *
                                   (rightMask.at(x - rightStart, y) - leftMask.at(x, y));
                out.setRgb(x, y, mix(left.rgb(x, y), right.rgb(x - rightStart, y), clamp01(ramp + bias)));
            }
        }
    }
    return out;
}

void warmLight(Raster& img, float strength) {
    // Red goes up 8 % and blue down 14 % per unit of strength.
    multiply(img, {1.0f + 0.08f * strength, 1.0f, 1.0f - 0.14f * strength});
    const Rgb sun{1.0f, 0.82f, 0.55f};
    for (int y = 0; y < img.height(); ++y) {
        const float fromTop = 1.0f - static_cast<float>(y) / static_cast<float>(img.height());
        // Sunlight is strongest at the top, 18 % times strength, and fades with the square of the
        // distance down.
        const float a = 0.18f * strength * fromTop * fromTop;
        for (int x = 0; x < img.width(); ++x) {
            img.setRgb(x, y, mix(img.rgb(x, y), sun, a));
        }
    }
    vignette(img, {0.22f, 0.1f, 0.05f}, 0.75f, 1.5f, 0.45f);
}

// Inside test for the heart curve (u² + v² - 1)³ = u² v³, with v pointing up.
bool insideHeart(float u, float v) {
    const float a = u * u + v * v - 1.0f;
    return a * a * a - u * u * v * v * v <= 0.0f;
}

// A soft pink heart of about `size` pixels centred at (cx, cy), antialiased by supersampling.
void drawHeart(Raster& img, float cx, float cy, float size, Rgb colour) {
    constexpr int kSamples = 4;
    // One curve unit is size / 2.4 pixels, so size 140 gives about 58 pixels; the bounding box
    // below is clamped to the picture.
    const float scale = size / 2.4f;
    const int x0 = std::max(0, static_cast<int>(cx - 1.3f * scale));
    const int x1 = std::min(img.width() - 1, static_cast<int>(cx + 1.3f * scale));
    const int y0 = std::max(0, static_cast<int>(cy - 1.4f * scale));
    const int y1 = std::min(img.height() - 1, static_cast<int>(cy + 1.3f * scale));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples;
                    const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples;
                    // The y offset is flipped so the heart stands upright in picture rows, which
                    // run downward.
                    hits += insideHeart((px - cx) / scale, (cy - py) / scale) ? 1 : 0;
                }
            }
            if (hits > 0) {
                // Sixteen samples per pixel set the coverage, drawn at up to 85 % opacity.
                const float a = 0.85f * static_cast<float>(hits) / (kSamples * kSamples);
                img.setRgb(x, y, mix(img.rgb(x, y), colour, a));
            }
        }
    }
}

// Both people cut out and leaning their heads towards each other on a warm backdrop, the second in
// front of the first.
Raster leaningTogether(const Raster& first, const Raster& second) {
    constexpr int kWidth = 1536;
    constexpr int kHeight = 1024;
    constexpr int kPanel = 860;
    constexpr float kLean = 0.1f;  // radians
    struct Placement {
        const Raster* photo;
        int centreX;
        float lean;
    };
    Raster img = filledCanvas(kWidth, kHeight, {1.0f, 0.86f, 0.7f}, {0.93f, 0.55f, 0.5f});
    // Panels 860 wide centred at 540 and 996 start at columns 110 and 566, so they overlap over
    // 404 columns. The second is composited after the first, so it lies in front, and the two
    // leans have opposite signs.
    for (const Placement& p : {Placement{&first, 540, kLean}, Placement{&second, 996, -kLean}}) {
        const Raster person = cover(*p.photo, kPanel, kHeight, kFaceX, kFaceY);
        // Turned about the bottom middle, so the shoulders stay put and the head leans.
        const float pivotX = kPanel / 2.0f;
        const float pivotY = static_cast<float>(kHeight);
        // Mask and photo turn by the same angle about the same pivot, so the cut-out stays
        // aligned.
        composite(img, rotated(person, p.lean, pivotX, pivotY),
                  rotated(subjectMask(person), p.lean, pivotX, pivotY), p.centreX - kPanel / 2, 0);
    }
    return img;
}

PipelineResult makeHugs(const Photos& people) {
    PictureList pictures;
    {
        Raster together = sideBySide(people[0], people[1], {1536, 1024, 320});
        warmLight(together, 1.0f);
        pictures.add("hug_1", together);
    }
    Raster close = leaningTogether(people[0], people[1]);
    // Glow comes before the warm light and the heart comes last, so the heart is neither softened
    // nor tinted; it is centred across the top.
    glow(close, 24, 0.3f);
    warmLight(close, 1.2f);
    drawHeart(close, 768.0f, 130.0f, 140.0f, {1.0f, 0.42f, 0.52f});
    pictures.add("hug_2", close);
    return std::move(pictures).result();
}

// ---- Cover pictures ----

Raster drawCover(const std::string& seed, int width, int height) {
    // Everything is drawn from one seeded sequence in a fixed order, so a given seed always gives
    // the same picture.
    SeededRandom random(fnv1a(seed));
    const float hue = random.uniform(0.0f, 1.0f);
    const Rgb from = fromHsv(hue, random.uniform(0.35f, 0.6f), random.uniform(0.85f, 0.97f));
    const Rgb to =
        fromHsv(hue + random.uniform(0.08f, 0.3f), random.uniform(0.45f, 0.75f), random.uniform(0.6f, 0.85f));
    const float angle = random.uniform(0.0f, 6.2831853f);
    const float ax = std::cos(angle);
    const float ay = std::sin(angle);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Half of span is the largest projection of any pixel offset onto the direction, so `along`
    // stays within -0.5..0.5 and the gradient runs its full range from corner to corner.
    const float span = std::abs(ax) * w + std::abs(ay) * h;

    Raster img(width, height, 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float along =
                ((static_cast<float>(x) - w / 2.0f) * ax + (static_cast<float>(y) - h / 2.0f) * ay) / span;
            img.setRgb(x, y, mix(from, to, clamp01(along + 0.5f)));
        }
    }

    // Translucent soft discs and rings in neighbouring hues.
    const float unit = std::min(w, h);
    // Five to nine shapes, with centres up to 10 % outside the picture, so some are cut by its
    // edge.
    const int shapes = 5 + static_cast<int>(random.next() % 5);
    for (int i = 0; i < shapes; ++i) {
        const float cx = random.uniform(-0.1f, 1.1f) * w;
        const float cy = random.uniform(-0.1f, 1.1f) * h;
        const float radius = random.uniform(0.08f, 0.42f) * unit;
        const Rgb colour = fromHsv(hue + random.uniform(-0.15f, 0.35f), random.uniform(0.2f, 0.55f),
                                   random.uniform(0.9f, 1.0f));
        const float alpha = random.uniform(0.15f, 0.38f);
        // Roughly one shape in three is a ring.
        const bool ring = random.next() % 3 == 0;
        const float thickness = std::max(2.0f, radius * 0.12f);
        // Bounding box of the shape plus 2 pixels for the antialiased edge, clamped to the
        // picture.
        const int x0 = std::max(0, static_cast<int>(cx - radius - 2.0f));
        const int x1 = std::min(width - 1, static_cast<int>(cx + radius + 2.0f));
        const int y0 = std::max(0, static_cast<int>(cy - radius - 2.0f));
        const int y1 = std::min(height - 1, static_cast<int>(cy + radius + 2.0f));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const float d = length(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
                float coverage = 1.0f - smoothstep(radius - 1.0f, radius + 1.0f, d);
                if (ring) {
                    // A ring keeps only the disc minus an inner disc `thickness` smaller, so the
                    // ring is at least 2 pixels wide.
                    coverage *= smoothstep(radius - thickness - 1.0f, radius - thickness + 1.0f, d);
                }
                if (coverage > 0.0f) {
                    img.setRgb(x, y, mix(img.rgb(x, y), colour, alpha * coverage));
                }
            }
        }
    }

    // A gentle wave across the lower part.
    const float waveY = random.uniform(0.62f, 0.82f) * h;
    const float amplitude = random.uniform(0.02f, 0.06f) * h;
    // One to two and a half wave periods across the width.
    const float frequency = random.uniform(1.0f, 2.5f) * 6.2831853f / w;
    const float phase = random.uniform(0.0f, 6.2831853f);
    const Rgb waveColour = fromHsv(hue + 0.5f, 0.25f, 1.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float edge = waveY + amplitude * std::sin(static_cast<float>(x) * frequency + phase);
            // Pixels below the wave line get a 22 % tint of the opposite hue.
            const float a = 0.22f * smoothstep(edge - 1.0f, edge + 1.0f, static_cast<float>(y));
            if (a > 0.0f) {
                img.setRgb(x, y, mix(img.rgb(x, y), waveColour, a));
            }
        }
    }
    return img;
}

class LocalImagePipeline final : public ImagePipeline {
  public:
    PipelineResult generate(GenerationKind kind, const PipelineInput& input) const override {
        // Stickers take one photo and every other kind takes two; decodePhotos refuses any other
        // count.
        const std::size_t expected = kind == GenerationKind::Sticker ? 1 : 2;
        auto decoded = decodePhotos(input.photos, expected);
        if (const PipelineError* error = std::get_if<PipelineError>(&decoded)) {
            return *error;
        }
        const Photos& photos = std::get<Photos>(decoded);
        switch (kind) {
            case GenerationKind::Sticker:
                return makeStickers(photos[0]);
            case GenerationKind::Baby:
                return makeBaby(photos, input);
            case GenerationKind::BabyBatch:
                return makeBabyBatch(photos, input);
            case GenerationKind::Hug:
                return makeHugs(photos);
        }
        // Reached only for a value outside the listed enumerators.
        return PipelineError{"unknown generation kind"};
    }

    std::string coverPicture(const std::string& seed, int width, int height) const override {
        // Sides outside 1..8192 give an empty string, as the interface promises, before anything
        // is drawn.
        if (width <= 0 || height <= 0 || width > kMaxCoverSide || height > kMaxCoverSide) {
            return {};
        }
        return encodeJpeg(drawCover(seed, width, height), kJpegQuality);
    }

  private:
    static constexpr int kMaxCoverSide = 8192;
};

}  // namespace

std::unique_ptr<ImagePipeline> makeLocalImagePipeline() {
    return std::make_unique<LocalImagePipeline>();
}

}  // namespace refserver
