/*
 * Turns picture bytes into Bitmaps and Bitmaps back into JPEG bytes, wrapping libjpeg, libexif,
 * libpng, libwebp and TurboJPEG. A JPEG goes through two separate libjpeg sessions: readJpegHeader
 * reads size and EXIF orientation without touching image data, and decodeJpeg later decodes at a
 * scale in eighths, usually the one jpegScaleCovering picks for a target size. Both sessions keep
 * their state in a JpegSession so that libjpeg's fatal errors can longjmp out and still release
 * everything through its destructor. Every decoder checks the pixel count against kMaxImagePixels
 * before it allocates the output bitmap.
 */
#include "Platform/ImageCodecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <libexif/exif-data.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

namespace platform::detail {

namespace {

// Multi-scan (progressive) JPEGs keep every coefficient of the picture while they decode; past this
// much working memory the decode is refused rather than allowed to grow with the picture.
constexpr long kMaxJpegWorkingMemory = 160L * 1024 * 1024;
// A progressive JPEG with more scans than this is refused: each scan costs a pass over the picture.
constexpr int kMaxJpegScans = 500;
// Rows handed to libjpeg per read.
constexpr int kRowBatch = 16;
// From this libjpeg quality up the chroma is kept at full resolution.
constexpr int kFullChromaQuality = 90;

// False when fewer than at + length bytes exist, so short inputs never read past the end.
bool startsWith(const std::string& bytes, const char* prefix, std::size_t length, std::size_t at = 0) {
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, prefix, length) == 0;
}

// The product is taken in 64 bits, so two int sides near their limit cannot overflow before the
// comparison.
bool tooManyPixels(std::int64_t width, std::int64_t height) {
    return width * height > kMaxImagePixels;
}

// One libjpeg decompression. libjpeg reports fatal errors through a callback that must not return, so
// the session jumps back to the setjmp of the function running it; everything that must survive the
// jump lives here, in the caller's frame, never in the frame that called setjmp.
struct JpegSession {
    // Zero-initialised, so the destructor's jpeg_destroy_decompress runs on a defined struct
    // whichever step a session stopped at.
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    // Set by onJpegMessage; decodeInto reports failure when it is set, even though libjpeg
    // finished.
    bool damaged = false;  // a warning that means lost or corrupt image data
    std::string exif;      // the EXIF block of the APP1 segment, when asked for
    std::shared_ptr<Bitmap> output;
    std::unique_ptr<std::uint8_t[]> cmykRows;

    // Hooks the error and progress callbacks in and points client_data at this session, which
    // every callback casts back to.
    JpegSession();
    ~JpegSession() { jpeg_destroy_decompress(&info); }
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;
};

// Installed as error_exit: libjpeg must not get control back after a fatal error, so this returns
// 1 to the setjmp of readHeaderInto or decodeInto.
[[noreturn]] void jumpOut(j_common_ptr info) {
    std::longjmp(static_cast<JpegSession*>(info->client_data)->jump, 1);
}

// Negative levels are warnings, non-negative ones are trace output. Only the warnings listed mark
// the data as damaged; all other warnings are counted and ignored.
void onJpegMessage(j_common_ptr info, int level) {
    if (level >= 0) {
        return;  // trace messages
    }
    switch (info->err->msg_code) {
        case JWRN_JPEG_EOF:       // truncated file
        case JWRN_HIT_MARKER:     // image data cut short
        case JWRN_HUFF_BAD_CODE:  // corrupt image data
        case JWRN_MUST_RESYNC:
            static_cast<JpegSession*>(info->client_data)->damaged = true;
            break;
        default:
            break;  // benign: extraneous bytes, odd progression, unusual markers
    }
    // Keeps libjpeg's warning count as the default message handler would.
    info->err->num_warnings++;
}

// Called by libjpeg while it decodes; aborts the whole session through the same jump a fatal error
// takes once the scan number passes kMaxJpegScans.
void onJpegProgress(j_common_ptr info) {
    if (info->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        jumpOut(info);
    }
}

JpegSession::JpegSession() {
    info.err = jpeg_std_error(&errors);
    errors.error_exit = jumpOut;
    errors.emit_message = onJpegMessage;
    progress.progress_monitor = onJpegProgress;
    info.client_data = this;
}

// Accepts only colour spaces whose component count matches, so decodeInto can rely on 3 output
// channels for RGB and 4 for CMYK.
bool supportedColorSpace(const jpeg_decompress_struct& info) {
    switch (info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            return info.num_components == 1;
        case JCS_YCbCr:
        case JCS_RGB:
            return info.num_components == 3;
        case JCS_CMYK:
        case JCS_YCCK:
            return info.num_components == 4;
        default:
            return false;
    }
}

bool isCmyk(const jpeg_decompress_struct& info) {
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// Runs the header part of a session. Only `session` may be changed between setjmp and a jump.
bool readHeaderInto(JpegSession& session, const std::string& bytes) {
    // Non-zero on return from a jump: any libjpeg error during the header read ends here as a
    // failure.
    if (setjmp(session.jump)) {
        return false;
    }
    jpeg_create_decompress(&session.info);
    jpeg_mem_src(&session.info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    // Keeps APP1 markers up to their largest possible length so the EXIF block can be read below.
    jpeg_save_markers(&session.info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&session.info, TRUE) != JPEG_HEADER_OK || !supportedColorSpace(session.info)) {
        return false;
    }
    // Only the first APP1 marker that starts with the EXIF identifier is kept; later ones are
    // ignored.
    for (jpeg_saved_marker_ptr marker = session.info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            session.exif.assign(reinterpret_cast<const char*>(marker->data), marker->data_length);
            break;
        }
    }
    return true;
}

// Without the Adobe marker the inks are taken as stored and inverted here, so both branches work
// on 255-minus-ink values. Example: c=255, k=255 gives (65025+127)/255 = 255, full red; k=0 gives
// 0 whatever c is.
void cmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        // Adobe's CMYK JPEGs store inverted inks (255 = no ink), which almost every CMYK JPEG is.
        const int c = inverted ? cmyk[0] : 255 - cmyk[0];
        const int m = inverted ? cmyk[1] : 255 - cmyk[1];
        const int y = inverted ? cmyk[2] : 255 - cmyk[2];
        const int k = inverted ? cmyk[3] : 255 - cmyk[3];
        rgb[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
        rgb[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        rgb[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
}

// Runs a whole decode. Only `session` may be changed between setjmp and a jump.
bool decodeInto(JpegSession& session, const std::string& bytes, int eighths) {
    // Same jump target pattern as readHeaderInto; fatal errors, the scan limit and out-of-memory
    // all come back here.
    if (setjmp(session.jump)) {
        return false;
    }
    jpeg_create_decompress(&session.info);
    // Must be set after jpeg_create_decompress (which creates the memory manager) and before
    // decoding begins.
    session.info.mem->max_memory_to_use = kMaxJpegWorkingMemory;
    session.info.progress = &session.progress;
    jpeg_mem_src(&session.info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&session.info, TRUE) != JPEG_HEADER_OK || !supportedColorSpace(session.info)) {
        return false;
    }
    const bool cmyk = isCmyk(session.info);
    // CMYK and YCCK are decoded to CMYK and converted per row below; everything else lets libjpeg
    // produce 3-byte RGB directly.
    session.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGB;
    session.info.scale_num = static_cast<unsigned int>(eighths);
    session.info.scale_denom = 8;
    session.info.dct_method = JDCT_ISLOW;
    // Fills output_width and output_height for the chosen scale, so the size limit and allocation
    // use the scaled size rather than the full one.
    jpeg_calc_output_dimensions(&session.info);
    const int width = static_cast<int>(session.info.output_width);
    const int height = static_cast<int>(session.info.output_height);
    if (tooManyPixels(width, height)) {
        return false;
    }
    session.output = Bitmap::create(width, height, PixelFormat::rgb8);
    if (!session.output) {
        return false;
    }
    // CMYK rows need a 4-byte-per-pixel scratch buffer of one batch, since the output bitmap holds
    // only 3 bytes per pixel.
    if (cmyk) {
        session.cmykRows.reset(new (std::nothrow)
                                   std::uint8_t[static_cast<std::size_t>(width) * 4 * kRowBatch]);
        if (!session.cmykRows) {
            return false;
        }
    }
    if (!jpeg_start_decompress(&session.info)) {
        return false;
    }
    JSAMPROW rows[kRowBatch];
    while (session.info.output_scanline < session.info.output_height) {
        const int first = static_cast<int>(session.info.output_scanline);
        // The last batch is shorter when the height is not a multiple of kRowBatch.
        const int count = std::min(kRowBatch, height - first);
        for (int i = 0; i < count; ++i) {
            // RGB rows are written straight into the output bitmap; CMYK rows go to scratch and
            // are converted afterwards.
            rows[i] = cmyk ? session.cmykRows.get() + static_cast<std::size_t>(width) * 4 * i
                           : session.output->row(first + i);
        }
        const auto read =
            static_cast<int>(jpeg_read_scanlines(&session.info, rows, static_cast<JDIMENSION>(count)));
        // With an in-memory source a read of zero rows means no progress; it is treated as failure
        // instead of looping forever.
        if (read <= 0) {
            return false;
        }
        if (cmyk) {
            for (int i = 0; i < read; ++i) {
                cmykToRgb(rows[i], session.output->row(first + i), width, session.info.saw_Adobe_marker);
            }
        }
    }
    // Runs only after every scanline was read; a damaged flag raised by any earlier warning still
    // fails the decode.
    jpeg_finish_decompress(&session.info);
    return !session.damaged;
}

ImageOrientation exifOrientation(const std::string& exifBlock) {
    // exif_data_unref runs on every return path through the unique_ptr.
    std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new(), exif_data_unref);
    if (!data) {
        return ImageOrientation::up;
    }
    // Read the block as it stands: no repairs or added entries.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(exifBlock.data()),
                        static_cast<unsigned int>(exifBlock.size()));
    ExifContent* ifd0 = data->ifd[EXIF_IFD_0];
    ExifEntry* entry = ifd0 != nullptr ? exif_content_get_entry(ifd0, EXIF_TAG_ORIENTATION) : nullptr;
    // The entry must hold at least one two-byte SHORT before exif_get_short reads it; anything
    // else counts as upright.
    if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 ||
        entry->data == nullptr || entry->size < 2) {
        return ImageOrientation::up;
    }
    // The byte order of the EXIF block itself decides how the two bytes are read.
    return orientationFromExif(exif_get_short(entry->data, exif_data_get_byte_order(data.get())));
}

// Owns one TurboJPEG compressor; handle stays null when initialisation fails, which the caller
// checks.
struct TurboJpegHandle {
    tjhandle handle;
    TurboJpegHandle() : handle(tjInitCompress()) {}
    ~TurboJpegHandle() {
        if (handle != nullptr) {
            tjDestroy(handle);
        }
    }
    TurboJpegHandle(const TurboJpegHandle&) = delete;
    TurboJpegHandle& operator=(const TurboJpegHandle&) = delete;
};

// Reads byte 3 of each 4-byte pixel, so it is only meaningful for rgba8 bitmaps; stops at the
// first alpha below 255.
bool fullyOpaque(const Bitmap& bitmap) {
    const std::uint8_t* p = bitmap.data();
    const std::size_t pixels =
        static_cast<std::size_t>(bitmap.width()) * static_cast<std::size_t>(bitmap.height());
    for (std::size_t i = 0; i < pixels; ++i) {
        if (p[i * 4 + 3] != 255) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Checks run in order: JPEG, PNG and WebP signatures at fixed offsets (WebP needs both RIFF at 0
// and WEBP at 8), then HEIF brands.
ImageFormat sniffImageFormat(const std::string& bytes) {
    if (startsWith(bytes, "\xFF\xD8\xFF", 3)) {
        return ImageFormat::jpeg;
    }
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n", 8)) {
        return ImageFormat::png;
    }
    if (startsWith(bytes, "RIFF", 4) && startsWith(bytes, "WEBP", 4, 8)) {
        return ImageFormat::webp;
    }
    if (looksLikeHeif(bytes)) {
        return ImageFormat::heif;
    }
    return ImageFormat::none;
}

std::optional<JpegHeader> readJpegHeader(const std::string& bytes) {
    JpegSession session;
    if (!readHeaderInto(session, bytes)) {
        return std::nullopt;
    }
    JpegHeader header;
    // The full stored size from the header, before any DCT scaling or orientation.
    header.width = static_cast<int>(session.info.image_width);
    header.height = static_cast<int>(session.info.image_height);
    // Without an EXIF block the orientation stays the JpegHeader default, up.
    if (!session.exif.empty()) {
        header.orientation = exifOrientation(session.exif);
    }
    return header;
}

// Example: a 4000x3000 JPEG and a 500x375 request give 1, since (4000+7)/8 = 500 and (3000+7)/8 =
// 375; a 501-pixel width needs 2 (1000x750). The rounding up matches libjpeg's scaled output size.
int jpegScaleCovering(int width, int height, int minWidth, int minHeight) {
    for (std::int64_t eighths = 1; eighths < 8; ++eighths) {
        const std::int64_t w = (width * eighths + 7) / 8;
        const std::int64_t h = (height * eighths + 7) / 8;
        if (w >= minWidth && h >= minHeight) {
            return static_cast<int>(eighths);
        }
    }
    return 8;
}

std::shared_ptr<Bitmap> decodeJpeg(const std::string& bytes, int eighths) {
    JpegSession session;
    // Out-of-range scales are pinned to 1..8 instead of being refused.
    if (!decodeInto(session, bytes, std::clamp(eighths, 1, 8))) {
        return nullptr;
    }
    return std::move(session.output);
}

std::shared_ptr<Bitmap> decodePng(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Frees the libpng state on every return below, success included.
    struct Release {
        png_image* image;
        ~Release() { png_image_free(image); }
    } release{&image};
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return nullptr;
    }
    // Checked from the header alone, before the bitmap is allocated.
    if (tooManyPixels(image.width, image.height)) {
        return nullptr;
    }
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Asks libpng to convert every source layout (grey, palette, 16-bit) into 8-bit RGB or RGBA.
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // 16-bit samples without gamma information are taken as sRGB, as 8-bit ones are.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    auto bitmap = Bitmap::create(static_cast<int>(image.width), static_cast<int>(image.height),
                                 alpha ? PixelFormat::rgba8 : PixelFormat::rgb8);
    if (!bitmap) {
        return nullptr;
    }
    // The row stride is given in bytes; the null background and colormap arguments mean alpha is
    // kept rather than composited.
    if (!png_image_finish_read(&image, nullptr, bitmap->data(), static_cast<png_int_32>(bitmap->stride()),
                               nullptr)) {
        return nullptr;
    }
    return bitmap;
}

std::shared_ptr<Bitmap> decodeWebp(const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK || features.has_animation ||
        features.width <= 0 || features.height <= 0 || tooManyPixels(features.width, features.height)) {
        return nullptr;
    }
    const bool alpha = features.has_alpha != 0;
    auto bitmap =
        Bitmap::create(features.width, features.height, alpha ? PixelFormat::rgba8 : PixelFormat::rgb8);
    if (!bitmap) {
        return nullptr;
    }
    const auto stride = static_cast<int>(bitmap->stride());
    // libwebp writes into the bitmap with its stride and refuses when the buffer is too small; a
    // null result means a failed decode.
    const std::uint8_t* decoded =
        alpha ? WebPDecodeRGBAInto(data, bytes.size(), bitmap->data(), bitmap->byteCount(), stride)
              : WebPDecodeRGBInto(data, bytes.size(), bitmap->data(), bitmap->byteCount(), stride);
    return decoded != nullptr ? bitmap : nullptr;
}

std::optional<std::string> encodeJpegBitmap(const Bitmap& bitmap, int quality) {
    TurboJpegHandle encoder;
    if (encoder.handle == nullptr) {
        return std::nullopt;
    }
    const std::uint8_t* pixels = bitmap.data();
    int pitch = static_cast<int>(bitmap.stride());
    int pixelFormat = TJPF_RGB;
    std::unique_ptr<std::uint8_t[]> flattened;
    if (bitmap.format() == PixelFormat::rgba8) {
        // Opaque RGBA is passed as RGBX so TurboJPEG skips the alpha byte without a copy.
        if (fullyOpaque(bitmap)) {
            pixelFormat = TJPF_RGBX;
        } else {
            // Straight alpha flattened onto black: the colour a premultiplied pixel carries.
            const std::size_t pixelCount =
                static_cast<std::size_t>(bitmap.width()) * static_cast<std::size_t>(bitmap.height());
            flattened.reset(new (std::nothrow) std::uint8_t[pixelCount * 3]);
            if (!flattened) {
                return std::nullopt;
            }
            const std::uint8_t* in = bitmap.data();
            std::uint8_t* out = flattened.get();
            for (std::size_t i = 0; i < pixelCount; ++i, in += 4, out += 3) {
                const int a = in[3];
                // Example: a channel of 200 at alpha 128 gives (25600+127)/255 = 100.
                out[0] = static_cast<std::uint8_t>((in[0] * a + 127) / 255);
                out[1] = static_cast<std::uint8_t>((in[1] * a + 127) / 255);
                out[2] = static_cast<std::uint8_t>((in[2] * a + 127) / 255);
            }
            pixels = flattened.get();
            pitch = bitmap.width() * 3;
        }
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // 4:4:4 keeps full chroma at quality 90 and above; below it, 4:2:0 halves chroma both ways.
    const int subsampling = quality >= kFullChromaQuality ? TJSAMP_444 : TJSAMP_420;
    // With a null buffer and flags 0, TurboJPEG allocates the output itself; tjFree below releases
    // it whether or not compression worked.
    const int status = tjCompress2(encoder.handle, pixels, bitmap.width(), pitch, bitmap.height(),
                                   pixelFormat, &jpeg, &size, subsampling, std::clamp(quality, 1, 100), 0);
    std::optional<std::string> result;
    if (status == 0 && jpeg != nullptr) {
        result.emplace(reinterpret_cast<const char*>(jpeg), size);
    }
    tjFree(jpeg);
    return result;
}

}  // namespace platform::detail
