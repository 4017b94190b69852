#pragma once

// Pictures built in code for the image tests: synthetic pixels and files encoded with the libraries
// themselves (TurboJPEG, libjpeg, libexif, libpng, libwebp).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Image.h"

namespace fixtures {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kWhite{255, 255, 255};

std::shared_ptr<platform::Bitmap> solid(int width, int height, Rgb colour);
// Red top-left, green top-right, blue bottom-left, white bottom-right quarters.
std::shared_ptr<platform::Bitmap> quadrants(int width, int height);
// A camera-like picture: smooth gradients, fine texture, and per-pixel noise of about `noise` levels.
std::shared_ptr<platform::Bitmap> photo(int width, int height, int noise, std::uint32_t seed = 1);
// One row of the given grey levels (RGB).
std::shared_ptr<platform::Bitmap> greyRow(const std::vector<int>& levels);

Rgb pixel(const platform::Bitmap& bitmap, int x, int y);
int alphaAt(const platform::Bitmap& bitmap, int x, int y);
// True when every channel is within `tolerance`.
bool near(Rgb a, Rgb b, int tolerance);

// JPEG through TurboJPEG; subsampling is a TJSAMP_* value.
std::string jpeg(const platform::Bitmap& bitmap, int quality, int subsampling, bool progressive = false);
std::string greyJpeg(int width, int height, int level);
// A four-channel JPEG with constant inks, stored the way Adobe applications store them (inverted).
std::string cmykJpeg(int width, int height, int c, int m, int y, int k);
// `jpegBytes` with an APP1 EXIF block carrying the given orientation (1 to 8) right after SOI.
std::string withExifOrientation(const std::string& jpegBytes, int orientation, bool bigEndian);
// A `width` x `height` JPEG written row by row, so the test never holds its pixels.
std::string streamedJpeg(int width, int height, int quality);

// PNG of packed rows (colourType: PNG_COLOR_TYPE_*; 16-bit samples big-endian).
std::string png(int width, int height, int colourType, int bitDepth, const std::vector<std::uint8_t>& rows,
                const std::vector<Rgb>& palette = {}, const std::vector<std::uint8_t>& paletteAlpha = {});
std::string webp(const platform::Bitmap& bitmap, bool lossless);

// Peak and current resident memory of the process, in bytes; the peak can be reset (Linux).
bool resetPeakResidentMemory();
std::int64_t residentMemory();
std::int64_t peakResidentMemory();

}  // namespace fixtures
