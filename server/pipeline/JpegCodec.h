#pragma once

// JPEG decoding and encoding of RGB rasters through TurboJPEG.

#include <string>
#include <string_view>
#include <variant>

#include "pipeline/Raster.h"

namespace refserver {

// What the server accepts from outside: photos of at most this many pixels (read from the header before
// anything is decoded) and, when progressive, of at most this many scans (each scan is a pass over the
// whole picture: a small file with thousands of them costs minutes of decoding).
inline constexpr long long kMaxPhotoPixels = 4096LL * 4096;
inline constexpr int kMaxPhotoScans = 64;

struct JpegFacts {
    int width = 0;
    int height = 0;
    int scans = 1;  // counted for progressive pictures only
};

enum class JpegRefusal {
    NotJpeg,        // not a JPEG, or a broken one
    TooManyPixels,  // the header declares more than the pixel limit
    TooManyScans,   // progressive with more scans than the scan limit
};

// Reads a JPEG's header and, for a progressive one, counts its scans up to `maxScans` (stopping there),
// without producing any pixels.
std::variant<JpegFacts, JpegRefusal> inspectJpeg(std::string_view bytes,
                                                 long long maxPixels = kMaxPhotoPixels,
                                                 int maxScans = kMaxPhotoScans);

enum class JpegError {
    NotDecodable,  // not a JPEG, truncated, corrupt or in a colour space that cannot become RGB
    TooSmall,      // decodable, but the shorter side is below the asked minimum
};

// Decodes a JPEG into an RGB raster. Pictures whose shorter side exceeds `workingShortSide` are decoded
// at the smallest TurboJPEG scale that keeps at least that many pixels, which keeps big photos cheap.
// A picture that would not fit a 16-megapixel buffer even at the smallest scale is not decodable, and so
// is one whose header declares more than kMaxPhotoPixels, a progressive one with more scans than
// TurboJPEG's scan limit, and any stream the decoder warns about (truncated or damaged data).
std::variant<Raster, JpegError> decodeJpeg(std::string_view bytes, int minShortSide, int workingShortSide);

// Encodes an RGB raster (values clamped to [0, 1]) as a baseline 4:2:0 JPEG. Encoding is deterministic:
// the same raster and quality give the same bytes. Returns an empty string when the encoder fails.
std::string encodeJpeg(const Raster& rgb, int quality = 90);

}  // namespace refserver
