#pragma once

// A small float image type and the resampling and filtering helpers the picture pipeline is built from.
// Values are nominally in [0, 1]; channels are interleaved (1 for masks and grey images, 3 for RGB).

#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace refserver {

// Memory for pixel buffers. Buffers of a megabyte or more are backed by transparent huge pages where the
// kernel offers them: touching a fresh multi-megabyte buffer then costs a few page faults instead of
// thousands, which otherwise dominates the time of a picture on virtual machines.
void* allocatePixelMemory(std::size_t bytes);
void freePixelMemory(void* memory, std::size_t bytes) noexcept;

template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocatePixelMemory(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freePixelMemory(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PixelAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using PixelBuffer = std::vector<T, PixelAllocator<T>>;

struct Rgb {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

class Raster {
  public:
    Raster() = default;
    Raster(int width, int height, int channels, float fill = 0.0f);

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    bool empty() const { return values_.empty(); }

    float& at(int x, int y, int c = 0) { return values_[index(x, y, c)]; }
    float at(int x, int y, int c = 0) const { return values_[index(x, y, c)]; }
    // The first channel of pixel (x, y); the rest of the row follows it.
    float* pixel(int x, int y) { return values_.data() + index(x, y, 0); }
    const float* pixel(int x, int y) const { return values_.data() + index(x, y, 0); }
    Rgb rgb(int x, int y) const {
        const float* p = pixel(x, y);
        return {p[0], p[1], p[2]};
    }
    void setRgb(int x, int y, Rgb colour) {
        float* p = pixel(x, y);
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
    }

    PixelBuffer<float>& values() { return values_; }
    const PixelBuffer<float>& values() const { return values_; }

  private:
    std::size_t index(int x, int y, int c) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(x)) *
                   static_cast<std::size_t>(channels_) +
               static_cast<std::size_t>(c);
    }

    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    PixelBuffer<float> values_;
};

inline float clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
inline float smoothstep(float edge0, float edge1, float x) {
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}
inline float mix(float a, float b, float t) {
    return a + (b - a) * t;
}
inline Rgb mix(Rgb a, Rgb b, float t) {
    return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)};
}
inline float length(float x, float y) {
    return std::sqrt(x * x + y * y);
}
inline float luma(Rgb c) {
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}
// Hue, saturation and value in [0, 1] (hue wraps).
Rgb fromHsv(float hue, float saturation, float value);

// Resamples to an exact size with a triangle filter widened when shrinking, so downscaling does not alias.
Raster resize(const Raster& src, int width, int height);
// Crops the largest region with the target's aspect ratio, centred as near (focusX, focusY) as fits
// (fractions of the source size), shrunk by `zoom` (1 keeps the largest region), and resizes it.
Raster cover(const Raster& src, int width, int height, float focusX = 0.5f, float focusY = 0.5f,
             float zoom = 1.0f);
// Approximates a Gaussian blur of about `radius` pixels with three box passes; edges are clamped. Wide
// blurs are worked out at half resolution, which looks the same and takes a quarter of the time.
Raster blur(const Raster& src, int radius);
void blurInPlace(Raster& img, int radius);
Raster luminance(const Raster& rgb);
// Sobel gradient magnitude of a one-channel image.
Raster edgeMagnitude(const Raster& grey);
// Turns the picture by `radians` about (pivotX, pivotY), clockwise on screen for positive angles; parts
// that come from outside the source are 0.
Raster rotated(const Raster& src, float radians, float pivotX, float pivotY);
// Bilinear sample of an RGB raster at pixel-centre coordinates, clamped to the edges.
Rgb sample(const Raster& rgb, float x, float y);
// Draws `src` over `dst` at (left, top) weighted by the one-channel `alpha` of the same size as `src`.
void composite(Raster& dst, const Raster& src, const Raster& alpha, int left = 0, int top = 0);

}  // namespace refserver
