/*
 * Scales and reorients decoded bitmaps of three (RGB) or four (RGBA) channels. resampleBitmap has
 * planAxis build a fixed-point plan for each axis: box averaging when shrinking, bilinear when
 * enlarging, a plain copy when the size is equal. It then runs a horizontal pass over every source
 * row into a 16-bit intermediate image, and a vertical pass from that image into the target. With
 * alpha, each source row is premultiplied before the horizontal pass and each target row
 * unpremultiplied after the vertical one, so colour under transparent pixels does not bleed into
 * visible ones. reorientBitmap copies pixels through a base offset and two byte steps chosen per
 * orientation. Both return null when the target or a buffer cannot be made.
 */
#include "Platform/ImageResample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace platform::detail {

namespace {

// Weights are fixed point with 14 fraction bits and sum to exactly one for every target pixel.
constexpr int kWeightBits = 14;
// 16384 stands for a weight of 1.0.
constexpr std::int32_t kWeightOne = 1 << kWeightBits;
// The horizontal pass keeps 8 fraction bits (sample x 256) for the vertical one.
constexpr int kMidShift = kWeightBits - 8;
// The vertical pass multiplies sample x 256 by a weight x 2^14, so 22 bits come off to get back to
// 0...255; the largest sum, 255 x 256 x 16384, still fits in 32 bits.
constexpr int kOutShift = kWeightBits + 8;

// How one axis maps: for each target index, a run of source samples and their weights.
struct AxisPlan {
    // Index of the first source sample each target index reads.
    std::vector<int> first;
    // How many consecutive source samples, from `first`, each target index reads.
    std::vector<int> taps;
    // Unused slots past `taps` stay zero.
    std::vector<std::int32_t> weights;  // maxTaps per target index
    int maxTaps = 1;

    const std::int32_t* weightsOf(int target) const {
        return weights.data() + static_cast<std::size_t>(target) * maxTaps;
    }
};

// Example of shrinking 10 to 4, ratio 2.5, maxTaps 4: target 1 covers [2.5, 5.0), so source pixels
// 2, 3 and 4 get 3277, 6554 and 6554. Their sum is 16385, so the largest weight, the first one of
// 6554, drops to 6553.
AxisPlan planAxis(int source, int target) {
    AxisPlan plan;
    plan.first.resize(target);
    plan.taps.resize(target);
    if (target < source) {
        // Box filter: each target pixel averages the source interval it covers, partly covered source
        // pixels counting by the part covered.
        const double ratio = static_cast<double>(source) / target;
        // A run of length `ratio` that starts partway into a pixel can touch ceil(ratio) + 1
        // pixels.
        plan.maxTaps = static_cast<int>(std::ceil(ratio)) + 1;
        plan.weights.assign(static_cast<std::size_t>(target) * plan.maxTaps, 0);
        for (int i = 0; i < target; ++i) {
            const double lo = i * ratio;
            const double hi = std::min(static_cast<double>(source), (i + 1) * ratio);
            const int j0 = std::clamp(static_cast<int>(std::floor(lo)), 0, source - 1);
            const int j1 =
                std::clamp(static_cast<int>(std::ceil(hi)), j0 + 1, std::min(source, j0 + plan.maxTaps));
            std::int32_t* w = plan.weights.data() + static_cast<std::size_t>(i) * plan.maxTaps;
            std::int32_t sum = 0;
            int largest = 0;
            for (int j = j0; j < j1; ++j) {
                const double overlap = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
                w[j - j0] =
                    static_cast<std::int32_t>(std::lround(std::max(0.0, overlap) / ratio * kWeightOne));
                sum += w[j - j0];
                if (w[j - j0] > w[largest]) {
                    largest = j - j0;
                }
            }
            // Rounding leftovers go to the largest weight so each row sums to exactly kWeightOne
            // and a flat area keeps its exact value.
            w[largest] += kWeightOne - sum;
            plan.first[i] = j0;
            plan.taps[i] = j1 - j0;
        }
    } else if (target > source) {
        // Bilinear between the two nearest source pixel centres; edges hold their pixel.
        const double ratio = static_cast<double>(source) / target;
        plan.maxTaps = 2;
        plan.weights.assign(static_cast<std::size_t>(target) * 2, 0);
        for (int i = 0; i < target; ++i) {
            // Example of enlarging 2 to 4, ratio 0.5: targets 0...3 map to x = 0, 0.25, 0.75 and
            // 1.25. Target 1 takes 12288 of pixel 0 and 4096 of pixel 1, and target 3 falls on the
            // last pixel alone.
            const double x = std::max(0.0, (i + 0.5) * ratio - 0.5);
            const int j0 = static_cast<int>(std::floor(x));
            std::int32_t* w = plan.weights.data() + static_cast<std::size_t>(i) * 2;
            // Past the last centre there is no second pixel to blend with, which is also the case
            // when the source is one pixel wide.
            if (j0 >= source - 1) {
                plan.first[i] = source - 1;
                plan.taps[i] = 1;
                w[0] = kWeightOne;
            } else {
                const auto w1 = static_cast<std::int32_t>(std::lround((x - j0) * kWeightOne));
                plan.first[i] = j0;
                plan.taps[i] = 2;
                w[0] = kWeightOne - w1;
                w[1] = w1;
            }
        }
    } else {
        // Equal sizes: each target index reads its own source sample at full weight.
        plan.weights.assign(static_cast<std::size_t>(target), kWeightOne);
        for (int i = 0; i < target; ++i) {
            plan.first[i] = i;
            plan.taps[i] = 1;
        }
    }
    return plan;
}

// Writes each output channel as its weighted sum shifted right by 6, kept as sample x 256. For
// example, 200 at full weight gives 3276800, and (3276800 + 32) >> 6 = 51200.
template <int C>
void resampleRow(const std::uint8_t* source, std::uint16_t* mid, const AxisPlan& plan, int targetWidth) {
    for (int x = 0; x < targetWidth; ++x) {
        const std::uint8_t* s = source + static_cast<std::size_t>(plan.first[x]) * C;
        const std::int32_t* w = plan.weightsOf(x);
        const int taps = plan.taps[x];
        std::uint32_t acc[C] = {};
        for (int k = 0; k < taps; ++k) {
            for (int c = 0; c < C; ++c) {
                acc[c] += static_cast<std::uint32_t>(w[k]) * s[k * C + c];
            }
        }
        for (int c = 0; c < C; ++c) {
            // Adding half of the dropped step before shifting rounds to nearest instead of down.
            mid[x * C + c] = static_cast<std::uint16_t>((acc[c] + (1u << (kMidShift - 1))) >> kMidShift);
        }
    }
}

void premultiplyRow(const std::uint8_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const int a = in[3];
        // Adding 127 before dividing by 255 rounds the product to nearest.
        out[0] = static_cast<std::uint8_t>((in[0] * a + 127) / 255);
        out[1] = static_cast<std::uint8_t>((in[1] * a + 127) / 255);
        out[2] = static_cast<std::uint8_t>((in[2] * a + 127) / 255);
        out[3] = static_cast<std::uint8_t>(a);
    }
}

void unpremultiplyRow(std::uint8_t* p, int width) {
    for (int x = 0; x < width; ++x, p += 4) {
        const int a = p[3];
        // With no alpha the colour cannot be recovered, so it is set to zero; at 255 the bytes are
        // already straight colour.
        if (a == 0) {
            p[0] = p[1] = p[2] = 0;
        } else if (a < 255) {
            for (int c = 0; c < 3; ++c) {
                // Rounding in the passes can leave colour slightly above alpha, so the quotient is
                // clamped to 255.
                p[c] = static_cast<std::uint8_t>(std::min(255, (p[c] * 255 + a / 2) / a));
            }
        }
    }
}

}  // namespace

std::shared_ptr<Bitmap> resampleBitmap(const Bitmap& source, int width, int height) {
    auto target = Bitmap::create(width, height, source.format());
    if (!target) {
        return nullptr;
    }
    const int channels = source.channels();
    const bool alpha = source.format() == PixelFormat::rgba8;
    const AxisPlan columns = planAxis(source.width(), width);
    const AxisPlan rows = planAxis(source.height(), height);

    // Horizontal pass over every source row into `mid`, then the vertical pass into the target.
    const std::size_t midStride = static_cast<std::size_t>(width) * channels;
    // Holds the whole horizontally resampled picture: source height rows of target width x
    // channels values. nothrow makes a failed allocation return null instead of throwing.
    std::unique_ptr<std::uint16_t[]> mid(new (std::nothrow) std::uint16_t[midStride * source.height()]);
    std::unique_ptr<std::uint8_t[]> premultiplied;
    std::unique_ptr<std::uint32_t[]> acc(new (std::nothrow) std::uint32_t[midStride]);
    if (alpha) {
        // One source row of scratch, reused for every row.
        premultiplied.reset(new (std::nothrow) std::uint8_t[source.stride()]);
    }
    if (!mid || !acc || (alpha && !premultiplied)) {
        return nullptr;
    }
    // Each source row is read once, whatever the target height.
    for (int y = 0; y < source.height(); ++y) {
        std::uint16_t* out = mid.get() + midStride * y;
        if (alpha) {
            premultiplyRow(source.row(y), premultiplied.get(), source.width());
            resampleRow<4>(premultiplied.get(), out, columns, width);
        } else {
            resampleRow<3>(source.row(y), out, columns, width);
        }
    }
    // Each target row sums its planned rows of `mid` by weight; the accumulator is cleared for
    // every row.
    for (int y = 0; y < height; ++y) {
        std::uint32_t* a = acc.get();
        std::fill(a, a + midStride, 0u);
        const std::int32_t* w = rows.weightsOf(y);
        for (int k = 0; k < rows.taps[y]; ++k) {
            const std::uint16_t* m = mid.get() + midStride * (rows.first[y] + k);
            const auto weight = static_cast<std::uint32_t>(w[k]);
            for (std::size_t i = 0; i < midStride; ++i) {
                a[i] += weight * m[i];
            }
        }
        std::uint8_t* out = target->row(y);
        for (std::size_t i = 0; i < midStride; ++i) {
            // Rounds away the 22 fraction bits and caps at 255.
            out[i] = static_cast<std::uint8_t>(
                std::min<std::uint32_t>(255u, (a[i] + (1u << (kOutShift - 1))) >> kOutShift));
        }
        if (alpha) {
            // Must run after the rounding, on the finished 8-bit row.
            unpremultiplyRow(out, width);
        }
    }
    return target;
}

std::shared_ptr<Bitmap> reorientBitmap(const Bitmap& source, ImageOrientation orientation) {
    // Quarter turns, mirrored or not, give a target whose width is the source height.
    const bool swap = swapsWidthAndHeight(orientation);
    const int width = swap ? source.height() : source.width();
    const int height = swap ? source.width() : source.height();
    auto target = Bitmap::create(width, height, source.format());
    if (!target) {
        return nullptr;
    }
    // Where the upright pixel (x, y) sits in the stored picture: base + x * stepX + y * stepY bytes.
    const auto c = static_cast<std::ptrdiff_t>(source.channels());
    const auto stride = static_cast<std::ptrdiff_t>(source.stride());
    const std::ptrdiff_t lastRow = (source.height() - 1) * stride;
    const std::ptrdiff_t lastColumn = (source.width() - 1) * c;
    std::ptrdiff_t base = 0;
    std::ptrdiff_t stepX = c;
    std::ptrdiff_t stepY = stride;
    // For `right`, the upright top-left pixel is the stored bottom-left one: stepping right in the
    // output climbs stored rows, and stepping down walks along the stored columns.
    switch (orientation) {
        case ImageOrientation::up:
            break;
        case ImageOrientation::upMirrored:
            base = lastColumn, stepX = -c, stepY = stride;
            break;
        case ImageOrientation::down:
            base = lastRow + lastColumn, stepX = -c, stepY = -stride;
            break;
        case ImageOrientation::downMirrored:
            base = lastRow, stepX = c, stepY = -stride;
            break;
        case ImageOrientation::leftMirrored:
            base = 0, stepX = stride, stepY = c;
            break;
        case ImageOrientation::right:
            base = lastRow, stepX = -stride, stepY = c;
            break;
        case ImageOrientation::rightMirrored:
            base = lastRow + lastColumn, stepX = -stride, stepY = -c;
            break;
        case ImageOrientation::left:
            base = lastColumn, stepX = stride, stepY = -c;
            break;
    }
    const std::uint8_t* origin = source.data();
    for (int y = 0; y < height; ++y) {
        // `at` starts at the row's offset and moves by stepX per pixel, so the inner loop does no
        // multiplying.
        std::ptrdiff_t at = base + y * stepY;
        std::uint8_t* out = target->row(y);
        // Three-byte pixels are copied byte by byte; four-byte ones as a single 4-byte copy.
        if (c == 3) {
            for (int x = 0; x < width; ++x, at += stepX, out += 3) {
                const std::uint8_t* in = origin + at;
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
            }
        } else {
            for (int x = 0; x < width; ++x, at += stepX, out += 4) {
                std::memcpy(out, origin + at, 4);
            }
        }
    }
    return target;
}

}  // namespace platform::detail
