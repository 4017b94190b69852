#include "pipeline/JpegCodec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace refserver {

namespace {

struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

struct BufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using Buffer = std::unique_ptr<unsigned char, BufferDeleter>;

const unsigned char* asBytes(std::string_view bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Decoded pictures are kept below this many pixels whatever size the header claims, so a small
// upload cannot make the decoder allocate gigabytes.
constexpr long long kMaxDecodedPixels = 16'000'000;

double value(tjscalingfactor f) {
    return static_cast<double>(f.num) / f.denom;
}

long long scaledPixels(int width, int height, tjscalingfactor f) {
    return static_cast<long long>(TJSCALED(width, f)) * TJSCALED(height, f);
}

// The smallest reduction (scale not above 1/1) that keeps the shorter side at least `target` pixels,
// reduced further while the result would exceed the pixel budget. Empty when no scale fits the budget.
std::optional<tjscalingfactor> chooseScale(int width, int height, int target) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    std::vector<tjscalingfactor> reductions;
    for (int i = 0; factors != nullptr && i < count; ++i) {
        if (factors[i].num <= factors[i].denom) {
            reductions.push_back(factors[i]);
        }
    }
    if (reductions.empty()) {
        reductions.push_back({1, 1});
    }
    std::sort(reductions.begin(), reductions.end(),
              [](tjscalingfactor a, tjscalingfactor b) { return value(a) > value(b); });
    const int shortSide = std::min(width, height);
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < reductions.size(); ++i) {
        if (TJSCALED(shortSide, reductions[i]) >= target) {
            chosen = i;
        }
    }
    for (std::size_t i = chosen; i < reductions.size(); ++i) {
        if (scaledPixels(width, height, reductions[i]) <= kMaxDecodedPixels) {
            return reductions[i];
        }
    }
    return std::nullopt;
}

}  // namespace

std::variant<Raster, JpegError> decodeJpeg(std::string_view bytes, int minShortSide, int workingShortSide) {
    if (bytes.empty()) {
        return JpegError::NotDecodable;
    }
    Handle handle(tjInitDecompress());
    if (!handle) {
        return JpegError::NotDecodable;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle.get(), asBytes(bytes), static_cast<unsigned long>(bytes.size()), &width,
                            &height, &subsampling, &colourspace) != 0 ||
        width <= 0 || height <= 0) {
        return JpegError::NotDecodable;
    }
    if (std::min(width, height) < minShortSide) {
        return JpegError::TooSmall;
    }
    const std::optional<tjscalingfactor> chosen = chooseScale(width, height, workingShortSide);
    if (!chosen) {
        return JpegError::NotDecodable;
    }
    const tjscalingfactor scale = *chosen;
    const int w = TJSCALED(width, scale);
    const int h = TJSCALED(height, scale);
    PixelBuffer<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    if (tjDecompress2(handle.get(), asBytes(bytes), static_cast<unsigned long>(bytes.size()), pixels.data(),
                      w, w * 3, h, TJPF_RGB, TJFLAG_STOPONWARNING) != 0) {
        return JpegError::NotDecodable;
    }
    Raster out(w, h, 3);
    PixelBuffer<float>& values = out.values();
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        values[i] = static_cast<float>(pixels[i]) * (1.0f / 255.0f);
    }
    return out;
}

std::string encodeJpeg(const Raster& rgb, int quality) {
    if (rgb.empty() || rgb.channels() != 3) {
        return {};
    }
    PixelBuffer<unsigned char> pixels(rgb.values().size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<unsigned char>(clamp01(rgb.values()[i]) * 255.0f + 0.5f);
    }
    Handle handle(tjInitCompress());
    if (!handle) {
        return {};
    }
    unsigned char* raw = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle.get(), pixels.data(), rgb.width(), rgb.width() * 3, rgb.height(),
                               TJPF_RGB, &raw, &size, TJSAMP_420, std::clamp(quality, 1, 100), 0);
    Buffer buffer(raw);
    if (rc != 0 || !buffer) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(buffer.get()), size);
}

}  // namespace refserver
