// HEIF and HEIC pictures (the format phones save photos in) through libheif. The picture's rotation
// and mirroring (its irot and imir properties) are applied while decoding, so the pixels come out
// upright; an EXIF orientation inside a HEIF file is not applied on top, for it describes the same
// turn (applying both would turn the picture twice).

#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "Platform/ImageCodecs.h"

namespace platform::detail {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// Reads a big-endian 32-bit value.
std::uint32_t be32(const std::string& bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

bool isHeifBrand(const std::string& brand) {
    static constexpr const char* kBrands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                              "heis", "mif1", "msf1", "avif", "avis"};
    for (const char* known : kBrands) {
        if (brand == known) {
            return true;
        }
    }
    return false;
}

// Loads libheif's codecs once per process (the library counts its users).
// libheif refuses a picture with a side this long or longer before it allocates anything for it. The
// pixel count is checked on the primary picture's declared size, but a derived picture (an overlay's
// canvas, a grid's output) declares its own size in its data, which libheif allocates as it stands;
// this bound keeps that allocation under 1 GiB while a 16000-pixel panorama still decodes.
constexpr int kMaxHeifSide = 16384;

void initialiseLibheif() {
    static const bool initialised = heif_init(nullptr).code == heif_error_Ok;
    (void)initialised;
}

}  // namespace

bool looksLikeHeif(const std::string& bytes) {
    // An ISO media file: a "ftyp" box first, whose major brand or a compatible brand is a HEIF one.
    if (bytes.size() < 16 || bytes.compare(4, 4, "ftyp") != 0) {
        return false;
    }
    const std::size_t boxSize = std::min<std::size_t>(be32(bytes, 0), bytes.size());
    if (boxSize < 16) {
        return false;
    }
    if (isHeifBrand(bytes.substr(8, 4))) {
        return true;
    }
    for (std::size_t at = 16; at + 4 <= boxSize; at += 4) {
        if (isHeifBrand(bytes.substr(at, 4))) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<Bitmap> decodeHeif(const std::string& bytes) {
    initialiseLibheif();
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) {
        return nullptr;
    }
    heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
        heif_error_Ok) {
        return nullptr;
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return nullptr;
    }
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    const std::int64_t width = heif_image_handle_get_width(handle.get());
    const std::int64_t height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || width * height > kMaxImagePixels) {
        return nullptr;
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) {
        return nullptr;
    }
    options->ignore_transformations = 0;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code != heif_error_Ok) {
        return nullptr;
    }
    std::unique_ptr<heif_image, ImageRelease> image(rawImage);
    const int outWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int outHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    int sourceStride = 0;
    const std::uint8_t* source =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &sourceStride);
    auto bitmap = Bitmap::create(outWidth, outHeight, alpha ? PixelFormat::rgba8 : PixelFormat::rgb8);
    if (source == nullptr || !bitmap || sourceStride < static_cast<int>(bitmap->stride())) {
        return nullptr;
    }
    for (int y = 0; y < outHeight; ++y) {
        std::memcpy(bitmap->row(y),
                    source + static_cast<std::size_t>(y) * static_cast<std::size_t>(sourceStride),
                    bitmap->stride());
    }
    return bitmap;
}

}  // namespace platform::detail
