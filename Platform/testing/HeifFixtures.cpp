/*
 * Builds HEIC bytes in memory with libheif: it checks that an HEVC encoder exists, copies the rgb8
 * bitmap row by row into an interleaved RGB image, encodes it at lossy quality 95 with the
 * requested orientation, and collects the written file into a string through a writer callback.
 * Each libheif object is owned by a unique_ptr with its matching release function, so every early
 * nullopt return frees what was made so far.
 */
#include "Platform/testing/HeifFixtures.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace platform::testing {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct EncoderRelease {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct EncodingOptionsFree {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

// Writer callback: userdata is the std::string passed to heif_context_write, each chunk is
// appended in order, and it never reports an error.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

bool canEncodeHeic() {
    // A function-local static, so heif_init runs once per process; if it failed, no encoder is
    // reported from then on.
    static const bool initialised = heif_init(nullptr).code == heif_error_Ok;
    return initialised && heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

std::optional<std::string> encodeHeic(const Bitmap& bitmap, int orientation) {
    // A non-rgb8 bitmap or an orientation outside 1 to 8 is refused before any libheif object is
    // made.
    if (!canEncodeHeic() || bitmap.format() != PixelFormat::rgb8 || orientation < 1 || orientation > 8) {
        return std::nullopt;
    }
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code !=
        heif_error_Ok) {
        return std::nullopt;
    }
    std::unique_ptr<heif_encoder, EncoderRelease> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), 95);
    heif_image* rawImage = nullptr;
    if (heif_image_create(bitmap.width(), bitmap.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &rawImage)
            .code != heif_error_Ok) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image, ImageRelease> image(rawImage);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, bitmap.width(), bitmap.height(), 8)
            .code != heif_error_Ok) {
        return std::nullopt;
    }
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // The plane's stride from libheif can differ from the bitmap's, so each row goes to its own
    // offset in the plane while only bitmap.stride() bytes are copied per row.
    for (int y = 0; y < bitmap.height(); ++y) {
        std::memcpy(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), bitmap.row(y),
                    bitmap.stride());
    }
    std::unique_ptr<heif_encoding_options, EncodingOptionsFree> options(heif_encoding_options_alloc());
    // The orientation is written as metadata only; the pixels copied above stay as given.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), nullptr).code !=
        heif_error_Ok) {
        return std::nullopt;
    }
    std::string bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = appendBytes;
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace platform::testing
