#pragma once

// Photo intake compression shared by the creation screens: every picked photo becomes a JPEG of at
// most 1,048,576 bytes whose longer side is 1024 pixels, with an upright fallback for photos where
// that fails.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Image.h"

namespace pictavo {

inline constexpr std::size_t kLargestUploadBytes = 0x100000;
inline constexpr int kCompressionPasses = 10;
inline constexpr double kUploadLongerSide = 1024.0;
inline constexpr double kFirstJpegQuality = 1.0;
inline constexpr double kJpegQualityStep = -0.1;  // added to the running quality each pass
inline constexpr int kCompressionPassCap = 11;    // passes run at most, whatever count is asked for
inline constexpr int kFallbackLongerSide = 1024;  // pixels
inline constexpr double kFallbackJpegQuality = 0.5;

// A compressed photo from compressForUpload: the picture decoded from the JPEG, the JPEG, the quality
// it was encoded at, and how many encodings the search ran.
struct CompressedImage {
    platform::Image image;
    std::string bytes;
    double quality = 0;
    int encodes = 0;
};

// What a creation screen stores in a photo slot: the picture it shows and the JPEG it sends. The
// bytes are absent only when even the fallback encoding failed.
struct CompressedPhoto {
    platform::Image image;
    std::optional<std::string> bytes;
};

// Scales the photo so its longer side is `longerSide` points (enlarging small photos) and gives the JPEG
// of the highest quality among 1.0, 0.9, 0.8, ... (at most `passes` steps, never more than 11) that has
// at most `largestByteCount` bytes and at most `longerSide` pixels on its longer side. nullopt when no
// step meets both, or when the photo cannot be drawn. The JPEG's size falls with the quality, so the
// steps are not tried one by one: after the first encoding the quality that fits is predicted from its
// size, and only the steps around the prediction are encoded (one or two encodings for most photos,
// where trying every step from the top took as many as the steps it went down).
std::optional<CompressedImage> compressForUpload(const platform::Image& image, std::size_t largestByteCount,
                                                 int passes, double longerSide);

// An upright copy whose longer pixel side is at most 1024 (scale 1). When the photo's pixels cannot
// be had, prints so and gives the photo back unchanged.
platform::Image uprightImage(const platform::Image& image);

// The compression half of taking a photo: compressForUpload with the limits above and, when that
// fails, the upright copy encoded at quality 0.5. Prints the outcome on the console. nullopt when
// the photo's pixels cannot be decoded at all (damaged or truncated image data): such a photo is
// ignored like bytes that do not decode. Runs on any thread; takes as long as the compression.
std::optional<CompressedPhoto> compressPickedImage(const platform::Image& image);

// Runs compressPickedImage on services().backgroundQueue and hands the result to `completion` on
// services().mainQueue.
void compressPickedImageAsync(platform::Image image,
                              std::function<void(std::optional<CompressedPhoto>)> completion);

}  // namespace pictavo
