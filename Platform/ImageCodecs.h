#pragma once

// The codecs behind Image (internal to the platform layer): format sniffing, JPEG header reading
// and scaled decoding (libjpeg-turbo), EXIF orientation (libexif), PNG (libpng), WebP (libwebp),
// HEIF/HEIC (libheif, HeifCodec.cpp), and JPEG encoding (TurboJPEG).

#include <memory>
#include <optional>
#include <string>

#include "Platform/Image.h"

namespace platform::detail {

ImageFormat sniffImageFormat(const std::string& bytes);

struct JpegHeader {
    int width = 0;
    int height = 0;
    ImageOrientation orientation = ImageOrientation::up;
};
// Reads a JPEG up to its image data; nullopt when that part is damaged or the picture is unsupported.
std::optional<JpegHeader> readJpegHeader(const std::string& bytes);

// The smallest DCT scale, in eighths (1 to 8), at which a `width` x `height` JPEG still decodes to
// at least `minWidth` x `minHeight`; 8 when even the full size is smaller.
int jpegScaleCovering(int width, int height, int minWidth, int minHeight);

// Decodes a JPEG to RGB at `eighths`/8 of its size. nullptr when the data is damaged or truncated, the
// decoded picture would be over kMaxImagePixels, or it needs too much working memory.
std::shared_ptr<Bitmap> decodeJpeg(const std::string& bytes, int eighths);

std::shared_ptr<Bitmap> decodePng(const std::string& bytes);
std::shared_ptr<Bitmap> decodeWebp(const std::string& bytes);

// True for an ISO media file whose brands name a HEIF picture (HEIC, HEIF, AVIF).
bool looksLikeHeif(const std::string& bytes);
// Decodes the primary picture of a HEIF file upright (its irot/imir turn applied); nullptr when it
// is damaged, over kMaxImagePixels, or its codec is missing.
std::shared_ptr<Bitmap> decodeHeif(const std::string& bytes);

// Encodes pixels as they stand at libjpeg quality 1 to 100.
std::optional<std::string> encodeJpegBitmap(const Bitmap& bitmap, int quality);

}  // namespace platform::detail
