#pragma once

// JPEG decoding and encoding of RGB rasters through TurboJPEG.

#include <string>
#include <string_view>
#include <variant>

#include "pipeline/Raster.h"

namespace refserver {

enum class JpegError {
    NotDecodable,  // not a JPEG, truncated, corrupt or in a colour space that cannot become RGB
    TooSmall,      // decodable, but the shorter side is below the asked minimum
};

// Decodes a JPEG into an RGB raster. Pictures whose shorter side exceeds `workingShortSide` are decoded
// at the smallest TurboJPEG scale that keeps at least that many pixels, which keeps big photos cheap.
// A picture that would not fit a 16-megapixel buffer even at the smallest scale is not decodable, and so
// is any stream the decoder warns about (truncated or damaged data).
std::variant<Raster, JpegError> decodeJpeg(std::string_view bytes, int minShortSide, int workingShortSide);

// Encodes an RGB raster (values clamped to [0, 1]) as a baseline 4:2:0 JPEG. Encoding is deterministic:
// the same raster and quality give the same bytes. Returns an empty string when the encoder fails.
std::string encodeJpeg(const Raster& rgb, int quality = 90);

}  // namespace refserver
