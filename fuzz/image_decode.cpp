// Picture decoding through the platform: format sniffing, the header checks and pixel limits of
// Image::decode (JPEG, PNG, WebP, HEIF/HEIC), the pixels at a reduced size as lists show them and at
// full size as the editors use them, and each decoder on its own whatever the bytes claim to be.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Image.h"
#include "Platform/ImageCodecs.h"
#include "support/FuzzSupport.h"

namespace {

void checkBitmap(const std::shared_ptr<const platform::Bitmap>& bitmap) {
    if (bitmap &&
        (bitmap->width() <= 0 || bitmap->height() <= 0 ||
         static_cast<std::int64_t>(bitmap->width()) * bitmap->height() > platform::kMaxImagePixels)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = lumora_fuzz::text(data, size);
    if (const auto image = platform::Image::decode(bytes)) {
        checkBitmap(image->bitmapCovering(256, 256));
        checkBitmap(image->bitmap());
    }
    // Each decoder directly, as a file of the wrong extension would reach it.
    switch (platform::detail::sniffImageFormat(bytes)) {
        case platform::ImageFormat::jpeg:
            if (platform::detail::readJpegHeader(bytes)) {
                checkBitmap(platform::detail::decodeJpeg(bytes, 1));
            }
            break;
        case platform::ImageFormat::png:
            checkBitmap(platform::detail::decodePng(bytes));
            break;
        case platform::ImageFormat::webp:
            checkBitmap(platform::detail::decodeWebp(bytes));
            break;
        case platform::ImageFormat::heif:
        case platform::ImageFormat::none:
            if (platform::detail::looksLikeHeif(bytes)) {
                checkBitmap(platform::detail::decodeHeif(bytes));
            }
            break;
    }
    return 0;
}
