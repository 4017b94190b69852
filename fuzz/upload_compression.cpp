// The photo intake path of the creation screens: a picked file's bytes decoded by the platform and
// compressed for upload (the JPEG quality search, the upright fallback), with the size rules checked.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Pictavo/Class/Template/Base/LXImageCompressor.h"
#include "Platform/Image.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumora_fuzz::quietConsole();
    const auto image = platform::Image::decode(lumora_fuzz::text(data, size));
    if (!image) {
        return 0;
    }
    const auto photo = pictavo::compressPickedImage(*image);
    if (photo && photo->bytes) {
        const auto sent = platform::Image::decode(*photo->bytes);
        if (!sent || std::max(sent->pixelWidth(), sent->pixelHeight()) > pictavo::kFallbackLongerSide) {
            __builtin_trap();  // what is sent is a JPEG no longer than 1024 pixels
        }
    }
    return 0;
}
