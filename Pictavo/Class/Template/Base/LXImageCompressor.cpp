#include "Pictavo/Class/Template/Base/LXImageCompressor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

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

}  // namespace

std::optional<CompressedImage> compressForUpload(const Image& image, std::size_t largestByteCount, int passes,
                                                 double longerSide) {
    const int passLimit = std::max(passes, 1);
    int pass = 1;
    double quality = kFirstJpegQuality;
    Image working = image;
    for (;;) {
        const platform::Size size = working.size();
        const double factor = longerSide / std::max(size.width, size.height);
        const platform::Size target{std::floor(size.width * factor), std::floor(size.height * factor)};
        // From the second pass on the working picture already has the target size, so this shares its
        // pixels and only the quality below changes.
        auto drawn = platform::drawImage(working, target, working.scale());
        if (!drawn) {
            return std::nullopt;
        }
        if (auto bytes = platform::encodeJpeg(*drawn, quality); bytes && bytes->size() <= largestByteCount) {
            if (auto decoded = Image::decode(*bytes)) {
                if (std::max(decoded->pixelWidth(), decoded->pixelHeight()) <= longerSide) {
                    return CompressedImage{std::move(*decoded), std::move(*bytes)};
                }
            }
        }
        if (pass == passLimit) {
            return std::nullopt;
        }
        ++pass;
        quality += kJpegQualityStep;
        if (pass > kCompressionPassCap) {
            return std::nullopt;
        }
        working = std::move(*drawn);
    }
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
