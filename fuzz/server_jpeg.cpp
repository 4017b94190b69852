// The reference server's JPEG pipeline on an uploaded photo: the header and scan check every upload
// passes (inspectJpeg, with the server's pixel and scan limits), then the decoding the image pipeline
// does with its own sizes. (What the pipeline draws from the decoded raster is bounded by those sizes
// and reads no input; running it too would cost seconds per input.)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "pipeline/ImagePipeline.h"
#include "pipeline/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto inspected = refserver::inspectJpeg(bytes);
    if (std::holds_alternative<refserver::JpegRefusal>(inspected)) {
        return 0;  // refused before any decoding, as the upload endpoints do
    }
    const auto& facts = std::get<refserver::JpegFacts>(inspected);
    if (facts.width <= 0 || facts.height <= 0 ||
        static_cast<long long>(facts.width) * facts.height > refserver::kMaxPhotoPixels) {
        __builtin_trap();
    }
    const auto decoded =
        refserver::decodeJpeg(bytes, refserver::kPipelineMinShortSide, refserver::kPipelineWorkingShortSide);
    if (const auto* raster = std::get_if<refserver::Raster>(&decoded)) {
        if (std::min(raster->width(), raster->height()) < refserver::kPipelineMinShortSide ||
            static_cast<long long>(raster->width()) * raster->height() > 16LL * 1024 * 1024) {
            __builtin_trap();  // the sizes the decoder promises
        }
    }
    return 0;
}
