/*
 * Implements the picture effects as free functions over Raster. subjectMask works on a 256 x 256
 * copy: it samples the edge colours, scores each pixel, takes a majority vote, then uses a flood
 * fill to keep the piece joined to the centre and fill its holes, and scales the soft result back
 * to the picture's size. The stylisation effects return new rasters; the tone effects change the
 * given raster in place. posterise calls adjust, and most effects build on helpers such as blur,
 * luma, mix, smoothstep and sample that this file uses without defining.
 */
#include "pipeline/Effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace refserver {

namespace {

// Deterministic per-pixel noise in [-1, 1].
float pixelNoise(int x, int y) {
    // Mixes both coordinates into one hash; only its low 16 bits are kept below, so 0 maps to -1
    // and 65535 to 1.
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xffffu) / 32767.5f - 1.0f;
}

// Euclidean distance in RGB; for channels in [0, 1] it is at most sqrt(3), about 1.73.
float distance(Rgb a, Rgb b) {
    const float dr = a.r - b.r;
    const float dg = a.g - b.g;
    const float db = a.b - b.b;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// Binarises with a strict comparison, so a value equal to `level` becomes 0. Value i of the input
// becomes value i of the one-channel output, so the input is a one-channel raster.
Raster threshold(const Raster& mask, float level) {
    Raster out(mask.width(), mask.height(), 1);
    for (std::size_t i = 0; i < mask.values().size(); ++i) {
        out.values()[i] = mask.values()[i] > level ? 1.0f : 0.0f;
    }
    return out;
}

struct Background {
    std::vector<Rgb> palette;  // mean colours of short stretches of the edges
    float spread = 0.0f;       // how much the colours vary within a stretch
};

// Samples the background along the top edge and the upper three quarters of the side edges; the bottom
// edge usually shows the subject's body, not background.
Background sampleBackground(const Raster& rgb, int band) {
    struct Stretch {
        int x0, y0, x1, y1;
    };
    constexpr int kPieces = 8;
    const int w = rgb.width();
    const int h = rgb.height();
    std::vector<Stretch> stretches;
    for (int i = 0; i < kPieces; ++i) {
        // Top edge: eight stretches, each `band` rows tall, side by side; on the 256-pixel grid
        // with band 10 each is 32 x 10 pixels.
        stretches.push_back({w * i / kPieces, 0, w * (i + 1) / kPieces, band});
    }
    // The side stretches split only the upper three quarters of the height. On the 256 grid that
    // is 192 rows, so each left and right stretch is 10 x 24 pixels, giving 24 stretches in all.
    const int sideHeight = h * 3 / 4;
    for (int i = 0; i < kPieces; ++i) {
        const int y0 = sideHeight * i / kPieces;
        const int y1 = sideHeight * (i + 1) / kPieces;
        stretches.push_back({0, y0, band, y1});
        stretches.push_back({w - band, y0, w, y1});
    }
    Background background;
    double spread = 0.0;
    for (const Stretch& s : stretches) {
        double sum[3] = {0.0, 0.0, 0.0};
        // Pixel count of the stretch, used for both its mean and its mean deviation.
        const double n = static_cast<double>(s.x1 - s.x0) * (s.y1 - s.y0);
        for (int y = s.y0; y < s.y1; ++y) {
            for (int x = s.x0; x < s.x1; ++x) {
                const Rgb c = rgb.rgb(x, y);
                sum[0] += c.r;
                sum[1] += c.g;
                sum[2] += c.b;
            }
        }
        const Rgb mean{static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                       static_cast<float>(sum[2] / n)};
        // Second pass: the average distance of the stretch's pixels from its mean shows how uneven
        // that stretch is.
        double deviation = 0.0;
        for (int y = s.y0; y < s.y1; ++y) {
            for (int x = s.x0; x < s.x1; ++x) {
                deviation += distance(rgb.rgb(x, y), mean);
            }
        }
        spread += deviation / n;
        background.palette.push_back(mean);
    }
    // spread is the mean of the per-stretch deviations; subjectMask scales it into its colour
    // threshold.
    background.spread = static_cast<float>(spread / static_cast<double>(stretches.size()));
    return background;
}

// Keeps the 4-connected region of set pixels that contains (seedX, seedY) and fills its holes.
Raster centreRegion(const Raster& solid, int seedX, int seedY) {
    const int w = solid.width();
    const int h = solid.height();
    // A seed on an unset pixel returns the input unchanged, with all its pieces and holes.
    if (solid.at(seedX, seedY) <= 0.5f) {
        return solid;
    }
    // Marks in `reached` every pixel joined to a start through pixels that are `open`.
    auto flood = [w, h](Raster& reached, std::vector<std::pair<int, int>> stack, auto open) {
        while (!stack.empty()) {
            const auto [x, y] = stack.back();
            stack.pop_back();
            if (x < 0 || y < 0 || x >= w || y >= h || reached.at(x, y) > 0.0f || !open(x, y)) {
                continue;
            }
            reached.at(x, y) = 1.0f;
            stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
        }
    };
    Raster region(w, h, 1);
    // First fill: only the set pixels of `solid` that are 4-connected to the seed.
    flood(region, {{seedX, seedY}}, [&solid](int x, int y) { return solid.at(x, y) > 0.5f; });

    // Whatever lies outside the region but cannot be reached from the picture's edge is a hole in it.
    std::vector<std::pair<int, int>> edge;
    for (int x = 0; x < w; ++x) {
        edge.insert(edge.end(), {{x, 0}, {x, h - 1}});
    }
    for (int y = 0; y < h; ++y) {
        edge.insert(edge.end(), {{0, y}, {w - 1, y}});
    }
    Raster outside(w, h, 1);
    // The second fill starts from every border pixel and spreads through pixels outside the
    // region. Border pixels that belong to the region are closed, so they are never marked.
    flood(outside, std::move(edge), [&region](int x, int y) { return region.at(x, y) <= 0.0f; });
    // Anything the outside fill did not reach is either region or hole, so both become 1.
    for (std::size_t i = 0; i < region.values().size(); ++i) {
        region.values()[i] = outside.values()[i] > 0.0f ? 0.0f : 1.0f;
    }
    return region;
}

}  // namespace

Raster subjectMask(const Raster& rgb) {
    // Worked out on a small square grid; the soft result is scaled back to the picture's size.
    constexpr int kGrid = 256;
    constexpr int kBand = 10;
    // All scoring happens on the 256 x 256 copy, whatever the input's aspect ratio.
    const Raster small = resize(rgb, kGrid, kGrid);
    const Background background = sampleBackground(small, kBand);
    // A busy background raises the bar, so only clearly different colours count as subject.
    const float lowBar = 0.07f + 1.5f * background.spread;

    Raster score(kGrid, kGrid, 1);
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            const float nx = (static_cast<float>(x) + 0.5f) / kGrid;
            const float ny = (static_cast<float>(y) + 0.5f) / kGrid;
            // Elliptical distance from (0.5, 0.47) in the grid's normalised units, with half axes
            // of 0.40 across and 0.47 down; r = 1 is the ellipse's edge.
            const float r = length((nx - 0.5f) / 0.40f, (ny - 0.47f) / 0.47f);
            // The prior is 1 up to r = 0.3 and falls to 0 at r = 1.
            const float prior = 1.0f - smoothstep(0.3f, 1.0f, r);
            // Starts above the largest possible RGB distance, so any palette colour replaces it.
            float nearest = 2.0f;
            for (const Rgb& colour : background.palette) {
                nearest = std::min(nearest, distance(small.rgb(x, y), colour));
            }
            // Example: a spread of 0.04 gives a bar of 0.13. A colour at least 0.28 from every
            // palette colour then scores full foreground, and one within 0.13 of any palette
            // colour scores none.
            const float foreground = smoothstep(lowBar, lowBar + 0.15f, nearest);
            // Against the 0.5 cut below, the prior alone reaches 0.6, so the ellipse's core is
            // always subject. Foreground alone reaches 0.55, so a clearly different colour counts
            // anywhere with r < 1.12. Pixels in the middle ring need some of both.
            score.at(x, y) = 0.6f * prior + (r < 1.12f ? 0.55f * foreground : 0.0f);
        }
    }
    // A majority vote over a neighbourhood drops specks and rounds the outline; then only the part
    // joined to the centre is kept, without holes.
    const Raster solid = threshold(blur(threshold(score, 0.5f), 8), 0.5f);
    // The seed is (128, 120), the grid point at the prior's centre. The small blur before
    // upscaling gives the edge its softness.
    Raster mask =
        resize(blur(centreRegion(solid, kGrid / 2, kGrid * 47 / 100), 2), rgb.width(), rgb.height());
    for (float& v : mask.values()) {
        // Narrows the blurred edge: values below 0.3 become 0 and values above 0.7 become 1.
        v = smoothstep(0.3f, 0.7f, v);
    }
    return mask;
}

Raster posterise(const Raster& rgb, int levels) {
    Raster out = rgb;
    // Blurs and boosts saturation before quantising, so the bands come out smooth and vivid.
    blurInPlace(out, 3);
    adjust(out, 0.0f, 1.1f, 1.4f);
    // Levels below 2 act as 2. Example: levels 4 gives steps 3, so every channel lands on 0, 1/3,
    // 2/3 or 1.
    const float steps = static_cast<float>(std::max(levels, 2) - 1);
    for (float& v : out.values()) {
        v = std::round(clamp01(v) * steps) / steps;
    }
    return out;
}

Raster duotone(const Raster& rgb, Rgb dark, Rgb light) {
    Raster out(rgb.width(), rgb.height(), 3);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            // Brightness below 0.08 gives pure `dark`, and brightness above 0.92 gives pure
            // `light`.
            const float l = smoothstep(0.08f, 0.92f, luma(rgb.rgb(x, y)));
            out.setRgb(x, y, mix(dark, light, l));
        }
    }
    return out;
}

Raster halftone(const Raster& rgb, int cell) {
    // Cells smaller than 4 pixels are raised to 4. Blurring by half a cell makes the colour
    // sampled at each cell centre an average over the cell.
    const float c = static_cast<float>(std::max(cell, 4));
    const Raster smooth = blur(rgb, static_cast<int>(c / 2.0f));
    constexpr float kInvSqrt2 = 0.70710678f;
    const Rgb paper{1.0f, 0.98f, 0.92f};
    Raster out(rgb.width(), rgb.height(), 3);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            // Position on the rotated grid and the centre of this pixel's cell.
            const float u = (static_cast<float>(x) + static_cast<float>(y)) * kInvSqrt2;
            const float v = (static_cast<float>(x) - static_cast<float>(y)) * kInvSqrt2;
            const float cu = (std::floor(u / c) + 0.5f) * c;
            const float cv = (std::floor(v / c) + 0.5f) * c;
            const float centreX = (cu + cv) * kInvSqrt2;
            const float centreY = (cu - cv) * kInvSqrt2;
            const Rgb cellColour = sample(smooth, centreX, centreY);
            // Darkness sets the dot size: white gives a radius of about 0.15 cell and black about
            // 0.70 cell. With cell 9 that is 1.4 to 6.3 pixels.
            const float radius = c * 0.68f * std::sqrt(clamp01(1.0f - luma(cellColour)) + 0.05f);
            const float d = length(u - cu, v - cv);
            // The dot edge is antialiased over 1.6 pixels around the radius.
            const float coverage = 1.0f - smoothstep(radius - 0.8f, radius + 0.8f, d);
            Rgb ink = cellColour;
            const float grey = luma(ink);
            // Ink is the cell colour with its difference from grey raised by half, then darkened
            // to 80 %.
            ink = {clamp01(grey + (ink.r - grey) * 1.5f) * 0.8f, clamp01(grey + (ink.g - grey) * 1.5f) * 0.8f,
                   clamp01(grey + (ink.b - grey) * 1.5f) * 0.8f};
            // Between the dots, the paper is tinted 40 % by the cell colour.
            const Rgb ground = mix(cellColour, paper, 0.6f);
            out.setRgb(x, y, mix(ground, ink, coverage));
        }
    }
    return out;
}

Raster pencilSketch(const Raster& rgb) {
    const Raster grey = luminance(rgb);
    Raster soft = grey;
    for (float& v : soft.values()) {
        v = 1.0f - v;
    }
    blurInPlace(soft, 12);
    const Rgb graphite{0.16f, 0.16f, 0.2f};
    const Rgb paper{0.99f, 0.97f, 0.92f};
    Raster out(rgb.width(), rgb.height(), 3);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            // Colour dodge: grey divided by one minus the blurred negative. Where a pixel matches
            // its surroundings the ratio is near 1 and gives paper, while darker detail falls
            // below 1. The divisor is floored at 0.001 and the result is capped at 1.
            const float dodge = std::min(1.0f, grey.at(x, y) / std::max(1.0f - soft.at(x, y), 1e-3f));
            // The power darkens mid strokes; for example, 0.8 becomes about 0.61.
            float s = std::pow(dodge, 2.2f);
            // The grain shrinks towards white, so blank paper stays nearly clean.
            s = clamp01(s + 0.04f * pixelNoise(x, y) * (1.0f - s));
            // s = 0 gives graphite and s = 1 gives paper washed 30 % with the pixel's own colour.
            out.setRgb(x, y, mix(graphite, mix(paper, rgb.rgb(x, y), 0.3f), s));
        }
    }
    return out;
}

void inkEdges(Raster& rgb, float low, float high, Rgb ink) {
    Raster grey = luminance(rgb);
    blurInPlace(grey, 2);
    const Raster edges = edgeMagnitude(grey);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            // Edge strength below `low` adds nothing; at `high` and above it gives the most ink,
            // 90 %.
            const float a = 0.9f * smoothstep(low, high, edges.at(x, y));
            if (a > 0.0f) {
                rgb.setRgb(x, y, mix(rgb.rgb(x, y), ink, a));
            }
        }
    }
}

Raster lens(const Raster& rgb, float cx, float cy, float radius, float strength, float zoom) {
    Raster out(rgb.width(), rgb.height(), 3);
    // Zoom is floored at 0.01 so the division stays finite.
    const float z = std::max(zoom, 0.01f);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            // Dividing the offset by the zoom samples nearer the centre, so a zoom above 1
            // magnifies.
            float dx = (static_cast<float>(x) - cx) / z;
            float dy = (static_cast<float>(y) - cy) / z;
            const float r = length(dx, dy) / radius;
            if (r < 1.0f) {
                // pull is 1 - strength at the centre and 1 at r = 1, so the bulge joins its
                // surroundings without a step. Example: strength 0.34 samples the centre at 0.66
                // of its offset, about 1.5 times more magnification.
                const float pull = 1.0f - strength * (1.0f - r) * (1.0f - r);
                dx *= pull;
                dy *= pull;
            }
            out.setRgb(x, y, sample(rgb, cx + dx, cy + dy));
        }
    }
    return out;
}

void adjust(Raster& rgb, float brightness, float contrast, float saturation) {
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            Rgb c = rgb.rgb(x, y);
            const float grey = luma(c);
            // Saturation 0 gives grey, 1 keeps the input and values above 1 push away from grey.
            // Contrast and brightness then act on each channel around 0.5, and the result is
            // clamped.
            c = mix(Rgb{grey, grey, grey}, c, saturation);
            auto tone = [&](float v) { return clamp01((v - 0.5f) * contrast + 0.5f + brightness); };
            rgb.setRgb(x, y, {tone(c.r), tone(c.g), tone(c.b)});
        }
    }
}

void multiply(Raster& rgb, Rgb factors) {
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const Rgb c = rgb.rgb(x, y);
            rgb.setRgb(x, y, {clamp01(c.r * factors.r), clamp01(c.g * factors.g), clamp01(c.b * factors.b)});
        }
    }
}

void vignette(Raster& rgb, Rgb colour, float inner, float outer, float amount) {
    const float hw = static_cast<float>(rgb.width()) / 2.0f;
    const float hh = static_cast<float>(rgb.height()) / 2.0f;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            // r is 1 at the middle of each side and about 1.41 at the corners.
            const float r =
                length((static_cast<float>(x) + 0.5f - hw) / hw, (static_cast<float>(y) + 0.5f - hh) / hh);
            const float a = amount * smoothstep(inner, outer, r);
            if (a > 0.0f) {
                rgb.setRgb(x, y, mix(rgb.rgb(x, y), colour, a));
            }
        }
    }
}

void unsharp(Raster& rgb, int radius, float amount) {
    const Raster soft = blur(rgb, radius);
    for (std::size_t i = 0; i < rgb.values().size(); ++i) {
        float& v = rgb.values()[i];
        // Adds `amount` times the local detail, clamped.
        v = clamp01(v + amount * (v - soft.values()[i]));
    }
}

void blendInto(Raster& dst, const Raster& src, float t) {
    // Stops at the shorter of the two value arrays, so mismatched shapes blend only the leading
    // values.
    for (std::size_t i = 0; i < dst.values().size() && i < src.values().size(); ++i) {
        dst.values()[i] = mix(dst.values()[i], src.values()[i], t);
    }
}

void glow(Raster& rgb, int radius, float amount) {
    const Raster soft = blur(rgb, radius);
    for (std::size_t i = 0; i < rgb.values().size(); ++i) {
        float& v = rgb.values()[i];
        // A screen blend never darkens: v = 0.5 with a blurred value of 0.5 gives 0.75.
        const float screen = 1.0f - (1.0f - v) * (1.0f - soft.values()[i]);
        v = mix(v, screen, amount);
    }
}

}  // namespace refserver
