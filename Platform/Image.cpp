/*
 * Implements Image values over either a decoded Bitmap or a JPEG kept as bytes with only its
 * header read. decode sniffs the format, decoding PNG, WebP and HEIF at once while deferring JPEG
 * pixels; bitmap and bitmapCovering produce JPEG pixels on demand and cache only the full-size
 * decode. drawImage, drawUpright and encodeJpeg build on those, resampling and turning pixels
 * upright through the detail helpers.
 */
#include "Platform/Image.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <new>

#include "Platform/ImageCodecs.h"
#include "Platform/ImageResample.h"

namespace platform {

// A JPEG that decodes on demand. The full-size decode is kept once made; reduced decodes are not.
struct Image::JpegSource {
    std::shared_ptr<const std::string> bytes;
    int width = 0;
    int height = 0;
    // Guards full and fullFailed, so concurrent callers decode the full picture once.
    std::mutex mutex;
    std::shared_ptr<const Bitmap> full;
    // Set after a failed full decode so that it is not retried on every call.
    bool fullFailed = false;
};

// True for the quarter turns, where the upright picture's width is the stored height.
bool swapsWidthAndHeight(ImageOrientation orientation) {
    switch (orientation) {
        case ImageOrientation::left:
        case ImageOrientation::right:
        case ImageOrientation::leftMirrored:
        case ImageOrientation::rightMirrored:
            return true;
        default:
            return false;
    }
}

// Maps EXIF orientation tags 2..8; any other value, 1 included, means up.
ImageOrientation orientationFromExif(int value) {
    switch (value) {
        case 2:
            return ImageOrientation::upMirrored;
        case 3:
            return ImageOrientation::down;
        case 4:
            return ImageOrientation::downMirrored;
        case 5:
            return ImageOrientation::leftMirrored;
        case 6:
            return ImageOrientation::right;
        case 7:
            return ImageOrientation::rightMirrored;
        case 8:
            return ImageOrientation::left;
        default:
            return ImageOrientation::up;
    }
}

int exifValue(ImageOrientation orientation) {
    switch (orientation) {
        case ImageOrientation::up:
            return 1;
        case ImageOrientation::upMirrored:
            return 2;
        case ImageOrientation::down:
            return 3;
        case ImageOrientation::downMirrored:
            return 4;
        case ImageOrientation::leftMirrored:
            return 5;
        case ImageOrientation::right:
            return 6;
        case ImageOrientation::rightMirrored:
            return 7;
        case ImageOrientation::left:
            return 8;
    }
    return 1;
}

std::shared_ptr<Bitmap> Bitmap::create(int width, int height, PixelFormat format) {
    // The pixel cap is checked before the byte count is computed; 100 by 50 in rgb8 needs 100*50*3
    // = 15000 bytes.
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kMaxImagePixels) {
        return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              (format == PixelFormat::rgba8 ? 4 : 3);
    // nothrow new yields null instead of throwing when the pixels cannot be allocated; make_shared
    // below may still throw bad_alloc, which is also turned into null.
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[bytes]);
    if (!pixels) {
        return nullptr;
    }
    try {
        return std::make_shared<Bitmap>(width, height, format, std::move(pixels));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Image::Image(std::shared_ptr<const Bitmap> bitmap, double scale, ImageOrientation orientation)
    : bitmap_(std::move(bitmap)), scale_(scale), orientation_(orientation) {
    // A null bitmap leaves the size and alpha fields as initialised.
    if (bitmap_) {
        width_ = bitmap_->width();
        height_ = bitmap_->height();
        alpha_ = bitmap_->format() == PixelFormat::rgba8;
    }
}

std::optional<Image> Image::decode(std::string bytes) {
    return decode(std::make_shared<const std::string>(std::move(bytes)));
}

std::optional<Image> Image::decode(std::shared_ptr<const std::string> bytes) {
    if (!bytes) {
        return std::nullopt;
    }
    Image image;
    image.format_ = detail::sniffImageFormat(*bytes);
    switch (image.format_) {
        case ImageFormat::jpeg: {
            const auto header = detail::readJpegHeader(*bytes);
            // For JPEG only the header is read; a declared size over kMaxJpegDeclaredPixels is
            // refused before any pixels are decoded, and the orientation comes from the header.
            if (!header ||
                static_cast<std::int64_t>(header->width) * header->height > kMaxJpegDeclaredPixels) {
                return std::nullopt;
            }
            auto source = std::make_shared<JpegSource>();
            source->bytes = bytes;
            source->width = header->width;
            source->height = header->height;
            image.jpeg_ = std::move(source);
            image.width_ = header->width;
            image.height_ = header->height;
            image.orientation_ = header->orientation;
            break;
        }
        case ImageFormat::png:
        case ImageFormat::webp:
        case ImageFormat::heif: {
            // PNG, WebP and HEIF are decoded at once and keep no JPEG source, so bitmap() returns
            // their pixels directly.
            auto bitmap = image.format_ == ImageFormat::png    ? detail::decodePng(*bytes)
                          : image.format_ == ImageFormat::webp ? detail::decodeWebp(*bytes)
                                                               : detail::decodeHeif(*bytes);
            if (!bitmap) {
                return std::nullopt;
            }
            image.width_ = bitmap->width();
            image.height_ = bitmap->height();
            image.alpha_ = bitmap->format() == PixelFormat::rgba8;
            image.bitmap_ = std::move(bitmap);
            break;
        }
        case ImageFormat::none:
            return std::nullopt;
    }
    // The encoded bytes are kept on both paths, after the JPEG source has taken its own reference.
    image.data_ = std::move(bytes);
    return image;
}

Size Image::size() const {
    // The size is in points and upright: 4000 by 3000 stored pixels with orientation right at
    // scale 2 give 1500 by 2000.
    const bool swap = swapsWidthAndHeight(orientation_);
    const double w = swap ? height_ : width_;
    const double h = swap ? width_ : height_;
    return {w / scale_, h / scale_};
}

Image Image::withScale(double scale) const {
    Image copy = *this;
    copy.scale_ = scale;
    return copy;
}

Image Image::withOrientation(ImageOrientation orientation) const {
    Image copy = *this;
    copy.orientation_ = orientation;
    return copy;
}

std::shared_ptr<const Bitmap> Image::bitmap() const {
    if (bitmap_ || !jpeg_) {
        return bitmap_;
    }
    std::lock_guard lock(jpeg_->mutex);
    if (!jpeg_->full && !jpeg_->fullFailed) {
        // 8 eighths asks for the full-size decode; its result, or its failure, is remembered in
        // the shared source.
        jpeg_->full = detail::decodeJpeg(*jpeg_->bytes, 8);
        jpeg_->fullFailed = !jpeg_->full;
    }
    return jpeg_->full;
}

std::shared_ptr<const Bitmap> Image::bitmapCovering(int minWidth, int minHeight) const {
    if (bitmap_ || !jpeg_) {
        return bitmap_;
    }
    {
        std::lock_guard lock(jpeg_->mutex);
        // A cached full decode already covers any request, so it is returned rather than decoding
        // a smaller one.
        if (jpeg_->full || jpeg_->fullFailed) {
            return jpeg_->full;
        }
    }
    // jpegScaleCovering picks the reduction in eighths; 8 goes through bitmap() so the full decode
    // is cached, while any smaller decode is made outside the lock and not kept.
    const int eighths = detail::jpegScaleCovering(width_, height_, minWidth, minHeight);
    if (eighths == 8) {
        return bitmap();
    }
    return detail::decodeJpeg(*jpeg_->bytes, eighths);
}

std::optional<Image> drawImage(const Image& image, Size size, double scale, bool honourOrientation) {
    const double pixelWidth = std::round(size.width * scale);
    const double pixelHeight = std::round(size.height * scale);
    constexpr double kLargest = std::numeric_limits<int>::max();
    // Negated comparisons also reject NaN sizes and scales; each side must round to at least 1
    // pixel and fit in an int.
    if (!(scale > 0) || !(pixelWidth >= 1) || !(pixelHeight >= 1) || pixelWidth > kLargest ||
        pixelHeight > kLargest || pixelWidth * pixelHeight > static_cast<double>(kMaxImagePixels)) {
        return std::nullopt;
    }
    const int width = static_cast<int>(pixelWidth);
    const int height = static_cast<int>(pixelHeight);
    const ImageOrientation orientation = honourOrientation ? image.orientation() : ImageOrientation::up;
    const bool swap = swapsWidthAndHeight(orientation);
    // Resample in stored orientation, then turn the (smaller) result upright.
    const int storedWidth = swap ? height : width;
    const int storedHeight = swap ? width : height;
    std::shared_ptr<const Bitmap> pixels = image.bitmapCovering(storedWidth, storedHeight);
    if (!pixels) {
        return std::nullopt;
    }
    if (pixels->width() != storedWidth || pixels->height() != storedHeight) {
        pixels = detail::resampleBitmap(*pixels, storedWidth, storedHeight);
        if (!pixels) {
            return std::nullopt;
        }
    }
    if (orientation != ImageOrientation::up) {
        pixels = detail::reorientBitmap(*pixels, orientation);
        if (!pixels) {
            return std::nullopt;
        }
    }
    // The result's pixels are already upright, so its orientation is up and its scale is the one
    // asked for.
    return Image(std::move(pixels), scale, ImageOrientation::up);
}

std::optional<Image> drawUpright(const Image& image) {
    if (image.orientation() == ImageOrientation::up) {
        return image;
    }
    // Turning needs the full-size pixels; the result keeps the source's scale.
    const auto pixels = image.bitmap();
    if (!pixels) {
        return std::nullopt;
    }
    auto upright = detail::reorientBitmap(*pixels, image.orientation());
    if (!upright) {
        return std::nullopt;
    }
    return Image(std::move(upright), image.scale(), ImageOrientation::up);
}

int jpegQuality(double quality) {
    // Quality 0..1 maps to 1..100: 0.853 gives 85; NaN and anything under 0.005 give 1, and
    // anything over 1 gives 100.
    const double q = std::round(quality * 100.0);
    if (!(q >= 1)) {
        return 1;
    }
    return q > 100 ? 100 : static_cast<int>(q);
}

std::optional<std::string> encodeJpeg(const Image& image, double quality) {
    std::shared_ptr<const Bitmap> pixels = image.bitmap();
    if (!pixels) {
        return std::nullopt;
    }
    // Orientation is baked into the pixels before encoding, so the written pixels are upright.
    if (image.orientation() != ImageOrientation::up) {
        pixels = detail::reorientBitmap(*pixels, image.orientation());
        if (!pixels) {
            return std::nullopt;
        }
    }
    return detail::encodeJpegBitmap(*pixels, jpegQuality(quality));
}

}  // namespace platform
