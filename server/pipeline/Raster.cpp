/*
 * Float raster operations for the image pipeline: pixel buffer allocation, resampling, cropping to
 * fill a target size, blurring, edge and luminance maps, rotation, point sampling and alpha
 * compositing. Rasters store interleaved channels row by row, so one row of a region is a single
 * run of floats that several loops walk directly. Resampling builds a tent-filter tap table per
 * axis and applies it vertically, then horizontally. Blurring runs three separable box passes,
 * halving the image first for large radii and scaling the result back up bilinearly. The
 * resampling and filtering functions return new rasters, while blurInPlace and composite write
 * into the raster they are given.
 */
#include "pipeline/Raster.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace refserver {

namespace {

// Alignment and rounding unit for large buffers, 2 MiB.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Buffers below 1 MiB use the ordinary allocator; freePixelMemory tests the same threshold to pick
// the matching release call.
constexpr std::size_t kHugeBufferMinimum = std::size_t{1} << 20;

}  // namespace

void* allocatePixelMemory(std::size_t bytes) {
    if (bytes < kHugeBufferMinimum) {
        return ::operator new(bytes);
    }
    // std::aligned_alloc needs a size that is a multiple of the alignment, so 3 MiB becomes 4 MiB
    // here.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    madvise(memory, rounded, MADV_HUGEPAGE);  // only a hint: without huge pages the buffer still works
#endif
    return memory;
}

// The caller must pass the same byte count given to allocatePixelMemory, since that count alone
// decides whether operator delete or std::free releases the block.
void freePixelMemory(void* memory, std::size_t bytes) noexcept {
    if (bytes < kHugeBufferMinimum) {
        ::operator delete(memory);
    } else {
        std::free(memory);
    }
}

// Negative sizes become 0, giving an empty raster, and the element count is multiplied in size_t
// so that large images do not overflow int.
Raster::Raster(int width, int height, int channels, float fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      channels_(std::max(channels, 0)),
      values_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
                  static_cast<std::size_t>(channels_),
              fill) {}

// Hue is a fraction of a full turn and wraps, so 1.25 and 0.25 both give h = 1.5, sector 1, f =
// 0.5, and a hue of -0.25 acts as 0.75.
Rgb fromHsv(float hue, float saturation, float value) {
    const float h = (hue - std::floor(hue)) * 6.0f;
    // Rounding can push h to exactly 6.0, so the sector is capped at 5 to keep it inside the
    // switch.
    const int sector = std::min(static_cast<int>(h), 5);
    const float f = h - static_cast<float>(sector);
    const float p = value * (1.0f - saturation);
    const float q = value * (1.0f - saturation * f);
    const float t = value * (1.0f - saturation * (1.0f - f));
    switch (sector) {
        case 0:
            return {value, t, p};
        case 1:
            return {q, value, p};
        case 2:
            return {p, value, t};
        case 3:
            return {p, q, value};
        case 4:
            return {t, p, value};
        default:
            return {value, p, q};
    }
}

namespace {

// For each output index along one axis: the first source index and the normalised filter weights.
struct Taps {
    // Lowest source index each output reads; together with `count` this gives a contiguous source
    // span.
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // `count[i]` weights per output, stored back to back
    // Start of each output's weights inside `weights`.
    std::vector<std::size_t> offset;
};

// Builds a tent filter per output sample. When shrinking, the support widens to 1/scale so that
// every source pixel contributes. Example: 100 to 50 gives scale 0.5 and support 2; output 0
// centres on 0.5, reads sources 0..2 with raw weights 0.75, 0.75 and 0.25, which normalise to
// about 0.43, 0.43 and 0.14.
Taps makeTaps(int srcSize, int dstSize) {
    Taps taps;
    const double scale = static_cast<double>(dstSize) / srcSize;
    const double support = scale < 1.0 ? 1.0 / scale : 1.0;
    for (int i = 0; i < dstSize; ++i) {
        // Maps the centre of output pixel i back to source coordinates under pixel-centre
        // alignment.
        const double centre = (i + 0.5) / scale - 0.5;
        int lo = static_cast<int>(std::ceil(centre - support));
        int hi = static_cast<int>(std::floor(centre + support));
        lo = std::max(lo, 0);
        hi = std::min(hi, srcSize - 1);
        if (hi < lo) {  // a sample outside the source: use the nearest edge pixel
            lo = hi = std::clamp(static_cast<int>(std::lround(centre)), 0, srcSize - 1);
        }
        taps.first.push_back(lo);
        taps.count.push_back(hi - lo + 1);
        taps.offset.push_back(taps.weights.size());
        double sum = 0.0;
        const std::size_t start = taps.weights.size();
        for (int j = lo; j <= hi; ++j) {
            const double w = std::max(0.0, 1.0 - std::abs(j - centre) / support);
            taps.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        for (std::size_t k = start; k < taps.weights.size(); ++k) {
            // Weights are normalised so that each output sums to 1. If every raw weight is 0, for
            // example a lone tap exactly one support away, the weights are spread evenly instead.
            taps.weights[k] = sum > 0.0 ? static_cast<float>(taps.weights[k] / sum)
                                        : 1.0f / static_cast<float>(hi - lo + 1);
        }
    }
    return taps;
}

}  // namespace

namespace {

// Resamples the region (left, top, regionW, regionH) of `src` to width x height.
Raster resizeRegion(const Raster& src, int left, int top, int regionW, int regionH, int width, int height) {
    // The left/top/regionW/regionH window must lie inside src, because rows are read as raw runs
    // starting at pixel (left, row).
    const int ch = src.channels();
    const Taps tx = makeTaps(regionW, width);
    const Taps ty = makeTaps(regionH, height);

    // Vertical pass first, only over the region's columns, then horizontal into the result.
    Raster vertical(regionW, height, ch);
    for (int y = 0; y < height; ++y) {
        const float* w = &ty.weights[ty.offset[y]];
        float* out = vertical.pixel(0, y);
        // Weighted source rows are added into the output row, so that row must start at zero for
        // the normalised weights to give an average.
        for (int k = 0; k < ty.count[y]; ++k) {
            const float* in = src.pixel(left, top + ty.first[y] + k);
            const float weight = w[k];
            // A region row is contiguous, so all its channels are blended in one flat loop.
            for (std::size_t i = 0; i < static_cast<std::size_t>(regionW) * ch; ++i) {
                out[i] += weight * in[i];
            }
        }
    }
    Raster out(width, height, ch);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float* w = &tx.weights[tx.offset[x]];
            for (int c = 0; c < ch; ++c) {
                float acc = 0.0f;
                for (int k = 0; k < tx.count[x]; ++k) {
                    acc += w[k] * vertical.at(tx.first[x] + k, y, c);
                }
                out.at(x, y, c) = acc;
            }
        }
    }
    return out;
}

}  // namespace

Raster resize(const Raster& src, int width, int height) {
    // An empty source or target still returns a raster of the requested size, with negative sizes
    // turned into 0 and the source's channel count kept.
    if (src.empty() || width <= 0 || height <= 0) {
        return Raster(width, height, src.channels());
    }
    return resizeRegion(src, 0, 0, src.width(), src.height(), width, height);
}

// Picks the largest crop of the target aspect ratio that fits the source, shrinks it by zoom,
// centres it on the focus point, and shifts it to stay inside. Example: a 400x300 source to
// 100x100 crops 300x300; zoom 2 gives 150x150; focusX 0.9 asks for left 285, which is clamped to
// 250.
Raster cover(const Raster& src, int width, int height, float focusX, float focusY, float zoom) {
    if (src.empty() || width <= 0 || height <= 0) {
        return Raster(width, height, src.channels());
    }
    const double targetAspect = static_cast<double>(width) / height;
    double cropW = src.width();
    double cropH = cropW / targetAspect;
    if (cropH > src.height()) {
        cropH = src.height();
        cropW = cropH * targetAspect;
    }
    // Zoom below 1 is treated as 1, so the crop never grows past the source.
    const double z = std::max(1.0f, zoom);
    // Each crop side is at least 1 pixel, so a tiny source never yields an empty region.
    const int cw = std::clamp(static_cast<int>(std::lround(cropW / z)), 1, src.width());
    const int chh = std::clamp(static_cast<int>(std::lround(cropH / z)), 1, src.height());
    const int left =
        std::clamp(static_cast<int>(std::lround(focusX * src.width() - cw / 2.0)), 0, src.width() - cw);
    const int top =
        std::clamp(static_cast<int>(std::lround(focusY * src.height() - chh / 2.0)), 0, src.height() - chh);
    return resizeRegion(src, left, top, cw, chh, width, height);
}

namespace {

// One box pass of width 2r+1 along each row, in place. The row is copied into a line padded with r + 1
// copies of its edge pixels on each side, which stands in for clamping at the edges.
void boxPassRows(Raster& img, int r) {
    const int w = img.width();
    const int ch = img.channels();
    const std::size_t stride = static_cast<std::size_t>(w) * ch;
    // Padding of r + 1 pixels on each side covers both the widest window, x - r, and the pixel
    // entering after the last one, w + r.
    const std::size_t pad = static_cast<std::size_t>(r + 1) * ch;
    const float norm = 1.0f / static_cast<float>(2 * r + 1);
    std::vector<float> line(stride + 2 * pad);
    std::vector<float> sums(static_cast<std::size_t>(ch));
    for (int y = 0; y < img.height(); ++y) {
        float* row = img.pixel(0, y);
        for (std::size_t i = 0; i < pad; ++i) {
            // Left padding repeats the first pixel's channels and right padding repeats the last
            // pixel's channels.
            line[i] = row[i % ch];
            line[pad + stride + i] = row[stride - ch + i % ch];
        }
        std::copy(row, row + stride, line.begin() + static_cast<std::ptrdiff_t>(pad));
        // line[pad + i] is row[i]; a window of 2r+1 pixels centred on pixel x starts at pixel x - r.
        const float* centre = line.data() + pad;
        for (int c = 0; c < ch; ++c) {
            float sum = 0.0f;
            for (int k = -r; k <= r; ++k) {
                sum += centre[k * ch + c];
            }
            sums[static_cast<std::size_t>(c)] = sum;
        }
        const float* entering = centre + (r + 1) * ch;
        const float* leaving = centre - r * ch;
        for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x) {
            for (std::size_t c = 0; c < static_cast<std::size_t>(ch); ++c) {
                const std::size_t i = x * ch + c;
                // The running sum is written out before it slides, so the sum built from k = -r..r
                // is the output for pixel 0.
                row[i] = sums[c] * norm;
                sums[c] += entering[i] - leaving[i];
            }
        }
    }
}

// One box pass of height 2r+1 down each column, in place, a whole row at a time so memory is read in
// order. The original values of the last r+1 overwritten rows are kept in a ring.
void boxPassColumns(Raster& img, int r) {
    const int h = img.height();
    const std::size_t stride = static_cast<std::size_t>(img.width()) * img.channels();
    const float norm = 1.0f / static_cast<float>(2 * r + 1);
    float* data = img.values().data();
    // Once row y is written, the only original rows still needed are y-r..y, and r + 1 ring slots
    // hold exactly those.
    const int ringRows = r + 1;
    std::vector<float> ring(static_cast<std::size_t>(ringRows) * stride);
    int written = -1;  // rows up to this one hold output; their originals are in the ring
    auto original = [&](int y) -> const float* {
        // Clamping repeats the edge rows, which gives the same border rule as the row pass.
        y = std::clamp(y, 0, h - 1);
        return y <= written ? ring.data() + static_cast<std::size_t>(y % ringRows) * stride
                            : data + static_cast<std::size_t>(y) * stride;
    };
    std::vector<float> sums(stride, 0.0f);
    for (int k = -r; k <= r; ++k) {
        const float* line = original(k);
        for (std::size_t i = 0; i < stride; ++i) {
            sums[i] += line[i];
        }
    }
    for (int y = 0; y < h; ++y) {
        float* row = data + static_cast<std::size_t>(y) * stride;
        // The original row is saved before it is overwritten, because later windows still subtract
        // it as the leaving row.
        std::copy(row, row + stride, ring.begin() + static_cast<std::ptrdiff_t>((y % ringRows) * stride));
        written = y;
        for (std::size_t i = 0; i < stride; ++i) {
            row[i] = sums[i] * norm;
        }
        // Entering and leaving rows are fetched after `written` is updated, so a row that was just
        // overwritten is read from the ring.
        const float* entering = original(y + r + 1);
        const float* leaving = original(y - r);
        for (std::size_t i = 0; i < stride; ++i) {
            sums[i] += entering[i] - leaving[i];
        }
    }
}

}  // namespace

namespace {

// Average of each 2x2 block (the last row or column is repeated for odd sizes).
Raster halve(const Raster& src) {
    const int w = (src.width() + 1) / 2;
    const int h = (src.height() + 1) / 2;
    const int ch = src.channels();
    Raster out(w, h, ch);
    for (int y = 0; y < h; ++y) {
        const float* top = src.pixel(0, 2 * y);
        const float* bottom = src.pixel(0, std::min(2 * y + 1, src.height() - 1));
        float* target = out.pixel(0, y);
        for (int x = 0; x < w; ++x) {
            const int x0 = 2 * x * ch;
            const int x1 = std::min(2 * x + 1, src.width() - 1) * ch;
            for (int c = 0; c < ch; ++c) {
                target[x * ch + c] = 0.25f * (top[x0 + c] + top[x1 + c] + bottom[x0 + c] + bottom[x1 + c]);
            }
        }
    }
    return out;
}

// Bilinear upsampling of a half-size raster back over `dst`.
void doubleInto(const Raster& half, Raster& dst) {
    const int ch = dst.channels();
    for (int y = 0; y < dst.height(); ++y) {
        // Maps the centre of dst pixel y into half-resolution coordinates, clamped to the grid. y
        // = 3 gives 1.25, so rows 1 and 2 are blended with fy = 0.25; y = 0 gives -0.25, which is
        // clamped to 0.
        const float sy = std::clamp((static_cast<float>(y) + 0.5f) / 2.0f - 0.5f, 0.0f,
                                    static_cast<float>(half.height() - 1));
        const int y0 = static_cast<int>(sy);
        const int y1 = std::min(y0 + 1, half.height() - 1);
        const float fy = sy - static_cast<float>(y0);
        float* target = dst.pixel(0, y);
        for (int x = 0; x < dst.width(); ++x) {
            const float sx = std::clamp((static_cast<float>(x) + 0.5f) / 2.0f - 0.5f, 0.0f,
                                        static_cast<float>(half.width() - 1));
            const int x0 = static_cast<int>(sx);
            const int x1 = std::min(x0 + 1, half.width() - 1);
            const float fx = sx - static_cast<float>(x0);
            const float* a = half.pixel(x0, y0);
            const float* b = half.pixel(x1, y0);
            const float* c = half.pixel(x0, y1);
            const float* d = half.pixel(x1, y1);
            for (int k = 0; k < ch; ++k) {
                target[x * ch + k] = mix(mix(a[k], b[k], fx), mix(c[k], d[k], fx), fy);
            }
        }
    }
}

}  // namespace

void blurInPlace(Raster& img, int radius) {
    // Zero or negative radii and empty rasters leave the image unchanged.
    if (radius <= 0 || img.empty()) {
        return;
    }
    constexpr int kHalfResolutionRadius = 8;
    // Large radii on images at least 16 pixels on each side are blurred at half size with half the
    // radius, repeating while the radius stays at or above 8. Radius 20 becomes 10 and then 5 on a
    // quarter-size image.
    if (radius >= kHalfResolutionRadius && img.width() >= 16 && img.height() >= 16) {
        Raster half = halve(img);
        blurInPlace(half, radius / 2);
        doubleInto(half, img);
        return;
    }
    // Three box passes of radius r approach a Gaussian with sigma ~ r.
    const int r = std::max(1, static_cast<int>(std::lround(radius * 0.6)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPassRows(img, r);
        boxPassColumns(img, r);
    }
}

Raster blur(const Raster& src, int radius) {
    // Copies the source so that blurInPlace can work on the copy.
    Raster out = src;
    blurInPlace(out, radius);
    return out;
}

Raster luminance(const Raster& rgb) {
    Raster out(rgb.width(), rgb.height(), 1);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            // Writes one channel per pixel, the luma of the pixel's RGB value.
            out.at(x, y) = luma(rgb.rgb(x, y));
        }
    }
    return out;
}

// Sobel gradient magnitude over a one-channel raster. Out-of-range neighbours are clamped to the
// nearest edge pixel, so the border sees repeated edge values.
Raster edgeMagnitude(const Raster& grey) {
    const int w = grey.width();
    const int h = grey.height();
    Raster out(w, h, 1);
    auto g = [&](int x, int y) { return grey.at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float gx = (g(x + 1, y - 1) + 2.0f * g(x + 1, y) + g(x + 1, y + 1)) -
                             (g(x - 1, y - 1) + 2.0f * g(x - 1, y) + g(x - 1, y + 1));
            const float gy = (g(x - 1, y + 1) + 2.0f * g(x, y + 1) + g(x + 1, y + 1)) -
                             (g(x - 1, y - 1) + 2.0f * g(x, y - 1) + g(x + 1, y - 1));
            out.at(x, y) = std::sqrt(gx * gx + gy * gy);
        }
    }
    return out;
}

Raster rotated(const Raster& src, float radians, float pivotX, float pivotY) {
    const int ch = src.channels();
    // The output keeps the source size, so corners turned out of view are cut off.
    Raster out(src.width(), src.height(), ch);
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const float maxX = static_cast<float>(src.width() - 1);
    const float maxY = static_cast<float>(src.height() - 1);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            // The source point that lands here: the inverse turn.
            const float dx = static_cast<float>(x) - pivotX;
            const float dy = static_cast<float>(y) - pivotY;
            const float sx = pivotX + c * dx + s * dy;
            const float sy = pivotY - s * dx + c * dy;
            if (sx < 0.0f || sy < 0.0f || sx > maxX || sy > maxY) {
                // Output pixels whose source point falls outside the image are skipped and keep
                // the value the constructor gave them.
                continue;
            }
            const int x0 = static_cast<int>(sx);
            const int y0 = static_cast<int>(sy);
            const int x1 = std::min(x0 + 1, src.width() - 1);
            const int y1 = std::min(y0 + 1, src.height() - 1);
            const float fx = sx - static_cast<float>(x0);
            const float fy = sy - static_cast<float>(y0);
            for (int k = 0; k < ch; ++k) {
                out.at(x, y, k) = mix(mix(src.at(x0, y0, k), src.at(x1, y0, k), fx),
                                      mix(src.at(x0, y1, k), src.at(x1, y1, k), fx), fy);
            }
        }
    }
    return out;
}

// Bilinear sample at fractional coordinates. Points outside the image are clamped to the edge, so
// x = -3 reads column 0.
Rgb sample(const Raster& rgb, float x, float y) {
    const float cx = std::clamp(x, 0.0f, static_cast<float>(rgb.width() - 1));
    const float cy = std::clamp(y, 0.0f, static_cast<float>(rgb.height() - 1));
    const int x0 = static_cast<int>(cx);
    const int y0 = static_cast<int>(cy);
    const int x1 = std::min(x0 + 1, rgb.width() - 1);
    const int y1 = std::min(y0 + 1, rgb.height() - 1);
    const float fx = cx - static_cast<float>(x0);
    const float fy = cy - static_cast<float>(y0);
    const Rgb top = mix(rgb.rgb(x0, y0), rgb.rgb(x1, y0), fx);
    const Rgb bottom = mix(rgb.rgb(x0, y1), rgb.rgb(x1, y1), fx);
    return mix(top, bottom, fy);
}

// Blends src into dst with its top-left corner at (left, top), clipping parts that fall outside
// dst. alpha is indexed in src coordinates and must cover src.
void composite(Raster& dst, const Raster& src, const Raster& alpha, int left, int top) {
    for (int y = 0; y < src.height(); ++y) {
        const int dy = top + y;
        if (dy < 0 || dy >= dst.height()) {
            continue;
        }
        for (int x = 0; x < src.width(); ++x) {
            const int dx = left + x;
            if (dx < 0 || dx >= dst.width()) {
                continue;
            }
            const float a = alpha.at(x, y);
            // Pixels with zero or negative alpha are left as they are.
            if (a <= 0.0f) {
                continue;
            }
            dst.setRgb(dx, dy, mix(dst.rgb(dx, dy), src.rgb(x, y), a));
        }
    }
}

}  // namespace refserver
