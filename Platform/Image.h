#pragma once

// Pictures: decoding JPEG, PNG, WebP and HEIF/HEIC bytes, drawing a picture into a bitmap of a given size and
// scale (with resampling and orientation), and JPEG encoding at a quality from 0.0 to 1.0.
//
// An Image is a cheap value: its pixels are shared and never change. A JPEG keeps its bytes and is
// decoded when its pixels are first needed, at the smallest DCT scale that still covers the size it
// is drawn at, so a huge camera photo drawn into a small bitmap never exists at full size in memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Device.h"  // Size, in display points

namespace platform {

// The eight orientations a picture can be stored in, as the platform names them. Each says how the
// stored pixels must be turned (and mirrored) to show the picture upright.
enum class ImageOrientation { up, down, left, right, upMirrored, downMirrored, leftMirrored, rightMirrored };

// True for the four orientations that turn the picture by a quarter (left, right and their mirrored
// forms): showing such a picture upright swaps its width and height.
bool swapsWidthAndHeight(ImageOrientation orientation);
// The orientation of an EXIF "Orientation" value (1 to 8); up for any other value.
ImageOrientation orientationFromExif(int value);
int exifValue(ImageOrientation orientation);

// The largest number of pixels any decoder or drawing fills in one buffer. A picture whose cheapest
// decode is larger is refused (a JPEG may still be drawn small through a reduced DCT scale).
inline constexpr std::int64_t kMaxImagePixels = 100'000'000;
// The most pixels a JPEG may declare in its header. A JPEG is drawn small through a reduced DCT
// scale, so it may be larger than kMaxImagePixels (a 200-megapixel camera photo is), but a header
// declaring more than any camera takes is refused before anything of the picture is decoded.
inline constexpr std::int64_t kMaxJpegDeclaredPixels = 250'000'000;

enum class PixelFormat {
    rgb8,   // 3 bytes a pixel
    rgba8,  // 4 bytes a pixel, straight (not premultiplied) alpha
};

// A block of pixels, rows top to bottom without padding. Filled once by whoever creates it and
// shared read-only afterwards.
class Bitmap {
  public:
    // A bitmap with undefined contents; nullptr when a side is not positive, the bitmap would have
    // more than kMaxImagePixels pixels, or memory runs out.
    static std::shared_ptr<Bitmap> create(int width, int height, PixelFormat format);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    int channels() const { return format_ == PixelFormat::rgba8 ? 4 : 3; }
    std::size_t stride() const { return static_cast<std::size_t>(width_) * channels(); }
    std::size_t byteCount() const { return stride() * static_cast<std::size_t>(height_); }

    const std::uint8_t* data() const { return pixels_.get(); }
    std::uint8_t* data() { return pixels_.get(); }
    const std::uint8_t* row(int y) const { return pixels_.get() + stride() * static_cast<std::size_t>(y); }
    std::uint8_t* row(int y) { return pixels_.get() + stride() * static_cast<std::size_t>(y); }

    Bitmap(int width, int height, PixelFormat format, std::unique_ptr<std::uint8_t[]> pixels)
        : width_(width), height_(height), format_(format), pixels_(std::move(pixels)) {}

  private:
    int width_;
    int height_;
    PixelFormat format_;
    std::unique_ptr<std::uint8_t[]> pixels_;
};

enum class ImageFormat { none, jpeg, png, webp, heif };

class Image {
  public:
    // A picture of these pixels: `scale` pixels per display point, stored in `orientation`.
    explicit Image(std::shared_ptr<const Bitmap> bitmap, double scale = 1.0,
                   ImageOrientation orientation = ImageOrientation::up);

    // Decodes JPEG, PNG, WebP or HEIF/HEIC bytes; nullopt for anything else, for bytes that are damaged or
    // truncated, and for a picture too large to decode (see kMaxImagePixels and kMaxJpegDeclaredPixels,
    // both read from the header before any pixel is decoded). PNG, WebP and HEIF are
    // decoded at once (a HEIF picture upright: its stored rotation and mirroring are applied). A JPEG is
    // checked up to its image data here (markers, tables, size, EXIF orientation) and its image data is
    // decoded when its pixels are first needed; damaged or truncated image data then makes that drawing fail.
    // Greyscale and CMYK JPEGs, and greyscale, palette and 16-bit PNGs give RGB pixels; pictures with
    // transparency give RGBA. The result has scale 1 and keeps the bytes (sourceData()).
    static std::optional<Image> decode(std::string bytes);
    static std::optional<Image> decode(std::shared_ptr<const std::string> bytes);

    // The stored pixel size, before orientation.
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    // The size in display points as the picture shows: orientation applied, divided by the scale.
    Size size() const;
    double scale() const { return scale_; }
    ImageOrientation orientation() const { return orientation_; }
    bool hasAlpha() const { return alpha_; }
    // The format the picture was decoded from; none for a drawn picture.
    ImageFormat sourceFormat() const { return format_; }
    // The bytes the picture was decoded from; null for a drawn picture.
    const std::shared_ptr<const std::string>& sourceData() const { return data_; }

    Image withScale(double scale) const;
    Image withOrientation(ImageOrientation orientation) const;

    // The pixels at full size in stored orientation. A JPEG is decoded on the first call and kept for
    // later calls. nullptr when they cannot be decoded (damaged data, or over kMaxImagePixels).
    std::shared_ptr<const Bitmap> bitmap() const;
    // Pixels in stored orientation at least `minWidth` x `minHeight` where the picture has that many
    // (otherwise at full size): a JPEG not yet decoded at full size is decoded at the smallest DCT
    // scale that covers the request, and that decode is not kept. nullptr when they cannot be decoded.
    std::shared_ptr<const Bitmap> bitmapCovering(int minWidth, int minHeight) const;

  private:
    struct JpegSource;
    Image() = default;

    std::shared_ptr<const Bitmap> bitmap_;  // null while a JPEG is not decoded
    std::shared_ptr<JpegSource> jpeg_;
    std::shared_ptr<const std::string> data_;
    int width_ = 0;
    int height_ = 0;
    double scale_ = 1.0;
    ImageOrientation orientation_ = ImageOrientation::up;
    ImageFormat format_ = ImageFormat::none;
    bool alpha_ = false;
};

// Draws `image` stretched over a new bitmap of `size` points at `scale` pixels per point (so the
// bitmap has size x scale pixels, each side rounded to the nearest whole pixel). The picture is
// turned upright first when `honourOrientation` is set, and used as stored otherwise. Reduction
// averages the covered area (box filter), enlargement interpolates bilinearly; a picture drawn at its
// own pixel size and orientation shares its pixels. The result has `scale`, orientation up, and RGBA
// pixels only when the picture has transparency. nullopt when no bitmap can be made (a side of zero
// pixels, too many pixels) or the picture's pixels cannot be decoded.
std::optional<Image> drawImage(const Image& image, Size size, double scale, bool honourOrientation = true);

// The picture turned upright at its own size and scale (orientation up); the picture itself when it
// already is. nullopt when its pixels cannot be decoded.
std::optional<Image> drawUpright(const Image& image);

// The libjpeg quality (1 to 100) of a quality from 0.0 to 1.0: round(quality x 100), clamped.
int jpegQuality(double quality);

// Encodes the picture, shown upright, as a baseline JPEG at `quality` (0.0 to 1.0). Full-resolution
// chroma at libjpeg quality 90 and above, 2x2 chroma subsampling below. Transparent pixels are
// flattened onto black, as premultiplied pixels are. nullopt when the picture's pixels cannot be
// decoded or the encoder fails.
std::optional<std::string> encodeJpeg(const Image& image, double quality);

}  // namespace platform
