#include "Pictavo/Class/Template/Base/LXImageCompressor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "Platform/Console.h"
#include "Platform/Services.h"

namespace pictavo {

using platform::Image;

namespace {

// A point value as the console shows sizes: "1024.0", "682.5".
std::string describe(double value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    std::string result(text, ec == std::errc() ? end : text);
    if (result.find_first_of(".en") == std::string::npos) {
        result += ".0";
    }
    return result;
}

std::string describe(platform::Size size) {
    return "(" + describe(size.width) + ", " + describe(size.height) + ")";
}

// The fallback drawing: upright, longer side capped at kFallbackLongerSide pixels, one pixel per
// point. nullopt when the photo's pixels cannot be had.
std::optional<Image> drawUprightCapped(const Image& image) {
    const double w = image.pixelWidth();
    const double h = image.pixelHeight();
    const double cap = kFallbackLongerSide;
    double width = w;
    double height = h;
    if (w > cap || h > cap) {
        // std::round: nearest whole number, halves away from zero.
        if (w > h) {
            width = cap;
            height = std::round(cap / (w / h));
        } else {
            width = std::round(w / h * cap);
            height = cap;
        }
    }
    // A very thin photo still keeps one pixel across.
    width = std::max(width, 1.0);
    height = std::max(height, 1.0);
    if (platform::swapsWidthAndHeight(image.orientation())) {
        std::swap(width, height);
    }
    return platform::drawImage(image, {width, height}, 1.0);
}

// The size of a JPEG at libjpeg quality q relative to its size at 100, for pictures of camera photos'
// detail (below 90 the chroma is halved). Only a first guess: each search step measures the real size
// and scales the guess from there.
double typicalRelativeSize(int quality) {
    static constexpr double kRelative[11] = {0.06, 0.10, 0.14, 0.17, 0.20, 0.23, 0.26, 0.31, 0.40, 0.62, 1.0};
    const int i = std::clamp(quality / 10, 0, 10);
    const double below = kRelative[i];
    const double above = kRelative[std::min(i + 1, 10)];
    return below + (above - below) * (quality - 10 * i) / 10.0;
}

}  // namespace

std::optional<CompressedImage> compressForUpload(const Image& image, std::size_t largestByteCount, int passes,
                                                 double longerSide) {
    // The steps: 1.0, 0.9, 0.8, ... as the running sum, at most `passes` and never more than the cap.
    const int steps = std::min(std::max(passes, 1), kCompressionPassCap);
    std::vector<double> qualities;
    double quality = kFirstJpegQuality;
    for (int k = 0; k < steps; ++k, quality += kJpegQualityStep) {
        qualities.push_back(quality);
    }

    // Step k encodes the picture drawn for it: the photo scaled to the target size for the first, the
    // previous step's drawing scaled again for the next ones (which shares its pixels once it has the
    // target size).
    std::vector<Image> drawings;
    const auto drawingFor = [&](int k) -> const Image* {
        while (static_cast<int>(drawings.size()) <= k) {
            const Image& from = drawings.empty() ? image : drawings.back();
            const platform::Size size = from.size();
            const double factor = longerSide / std::max(size.width, size.height);
            const platform::Size target{std::floor(size.width * factor), std::floor(size.height * factor)};
            auto drawn = platform::drawImage(from, target, from.scale());
            if (!drawn) {
                return nullptr;
            }
            drawings.push_back(std::move(*drawn));
        }
        return &drawings[static_cast<std::size_t>(k)];
    };

    // The search keeps the highest step known not to fit (below it every step is larger) and the
    // lowest known to fit; it ends when they are neighbours.
    int encodes = 0;
    int failed = -1;
    int fitting = steps;
    std::optional<CompressedImage> best;
    double failedSize = 0;  // the JPEG's size at step `failed`
    bool drawingFailed = false;
    const auto tryStep = [&](int k) {
        const Image* drawn = drawingFor(k);
        if (!drawn) {
            drawingFailed = true;
            return;
        }
        ++encodes;
        auto bytes = platform::encodeJpeg(*drawn, qualities[static_cast<std::size_t>(k)]);
        if (bytes && bytes->size() <= largestByteCount) {
            if (auto decoded = Image::decode(*bytes)) {
                if (std::max(decoded->pixelWidth(), decoded->pixelHeight()) <= longerSide) {
                    fitting = k;
                    best = CompressedImage{std::move(*decoded), std::move(*bytes),
                                           qualities[static_cast<std::size_t>(k)], 0};
                    return;
                }
            }
        }
        failed = k;
        failedSize = bytes ? static_cast<double>(bytes->size()) : 0;
    };

    tryStep(0);
    while (!drawingFailed && fitting != failed + 1) {
        // The highest step whose size, scaled from the last one that did not fit, would fit; where that
        // is already known to fit, the step above it, to show that it is the highest.
        int next = failed + 1;
        if (failedSize > 0) {
            const double base =
                typicalRelativeSize(platform::jpegQuality(qualities[static_cast<std::size_t>(failed)]));
            while (next < fitting - 1 && failedSize *
                                                 typicalRelativeSize(platform::jpegQuality(
                                                     qualities[static_cast<std::size_t>(next)])) /
                                                 base >
                                             static_cast<double>(largestByteCount)) {
                ++next;
            }
        }
        next = std::min(next, fitting - 1);
        tryStep(next);
    }
    if (drawingFailed || fitting >= steps || !best) {
        return std::nullopt;
    }
    best->encodes = encodes;
    return best;
}

Image uprightImage(const Image& image) {
    if (auto upright = drawUprightCapped(image)) {
        return std::move(*upright);
    }
    platform::print("UIImage has no CGImage backing it!");
    return image;
}

std::optional<CompressedPhoto> compressPickedImage(const Image& image) {
    if (auto compressed =
            compressForUpload(image, kLargestUploadBytes, kCompressionPasses, kUploadLongerSide)) {
        platform::print("最终压缩后的图像大小: " + describe(compressed->image.size()));
        platform::print("最终压缩后的数据大小: " + std::to_string(compressed->bytes.size()) + " bytes");
        return CompressedPhoto{std::move(compressed->image), std::move(compressed->bytes)};
    }
    platform::print("无法压缩图像到指定的大小和分辨率");
    auto upright = drawUprightCapped(image);
    if (!upright) {
        platform::print("UIImage has no CGImage backing it!");
        return std::nullopt;
    }
    auto bytes = platform::encodeJpeg(*upright, kFallbackJpegQuality);
    return CompressedPhoto{std::move(*upright), std::move(bytes)};
}

void compressPickedImageAsync(Image image, std::function<void(std::optional<CompressedPhoto>)> completion) {
    auto& services = platform::services();
    services.backgroundQueue->async(
        [image = std::move(image), completion = std::move(completion), main = services.mainQueue]() mutable {
            auto result = compressPickedImage(image);
            main->async([completion = std::move(completion), result = std::move(result)]() mutable {
                if (completion) {
                    completion(std::move(result));
                }
            });
        });
}

}  // namespace pictavo
