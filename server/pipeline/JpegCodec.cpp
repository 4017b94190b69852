#include "pipeline/JpegCodec.h"

#include <turbojpeg.h>

// jpeglib.h needs the standard C declarations before it.
#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <csetjmp>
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

// libjpeg reports errors through a callback that must not return: it jumps back to inspectJpeg.
struct JumpingErrors {
    jpeg_error_mgr base{};
    std::jmp_buf back{};
};

[[noreturn]] void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->back, 1);
}

void ignoreMessage(j_common_ptr, int) {}

// The scan-counting part of inspectJpeg, on a decompressor whose header has been read. Only plain
// values live in this function's frame, so a jump out of libjpeg leaves nothing undestroyed.
int countScans(jpeg_decompress_struct& info, int maxScans) {
    // Buffered-image mode reads the scans one by one without producing output; the smallest scale
    // keeps the buffers it sets up small.
    info.buffered_image = TRUE;
    info.scale_num = 1;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    for (;;) {
        const int step = jpeg_consume_input(&info);
        if (info.input_scan_number > maxScans) {
            return info.input_scan_number;
        }
        if (step == JPEG_REACHED_EOI || step == JPEG_SUSPENDED) {
            return info.input_scan_number;
        }
    }
}

}  // namespace

std::variant<JpegFacts, JpegRefusal> inspectJpeg(std::string_view bytes, long long maxPixels, int maxScans) {
    if (bytes.empty()) {
        return JpegRefusal::NotJpeg;
    }
    jpeg_decompress_struct info{};
    JumpingErrors errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpBack;
    errors.base.emit_message = ignoreMessage;
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_decompress(&info);
        return JpegRefusal::NotJpeg;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, asBytes(bytes), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    JpegFacts facts;
    facts.width = static_cast<int>(info.image_width);
    facts.height = static_cast<int>(info.image_height);
    if (facts.width <= 0 || facts.height <= 0) {
        jpeg_destroy_decompress(&info);
        return JpegRefusal::NotJpeg;
    }
    if (static_cast<long long>(facts.width) * facts.height > maxPixels) {
        jpeg_destroy_decompress(&info);
        return JpegRefusal::TooManyPixels;
    }
    if (jpeg_has_multiple_scans(&info)) {
        facts.scans = countScans(info, maxScans);
    }
    jpeg_destroy_decompress(&info);
    if (facts.scans > maxScans) {
        return JpegRefusal::TooManyScans;
    }
    return facts;
}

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
    if (static_cast<long long>(width) * height > kMaxPhotoPixels) {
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
                      w, w * 3, h, TJPF_RGB, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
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
