/*
 * Builds the bitmaps and encoded files the image tests decode: solid colours, quadrants, a
 * synthetic photo and grey rows, then JPEG through TurboJPEG and libjpeg, PNG through libpng, WebP
 * through libwebp, and a JPEG with an EXIF orientation segment spliced in by libexif. TurboJPEG
 * and WebP encoding throw runtime_error when they give no bytes. Memory helpers read resident and
 * peak resident sizes from /proc/self/status and reset the peak through /proc/self/clear_refs, so
 * they work only on Linux.
 */
#include "ImageFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

namespace fixtures {

using platform::Bitmap;
using platform::PixelFormat;

namespace {

// Rounds to the nearest integer, then clamps: 300.4 gives 255 and -3 gives 0.
std::uint8_t clampByte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// A pitch of 0 makes TurboJPEG take rows as width times the pixel size, so pixels must be packed
// without padding.
std::string tjEncode(const unsigned char* pixels, int width, int height, int pixelFormat, int subsampling,
                     int quality, int flags = 0) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int status =
        tjCompress2(handle, pixels, width, 0, height, pixelFormat, &out, &size, subsampling, quality, flags);
    // Copies the output before TurboJPEG's buffer is freed; a failed compress gives empty bytes,
    // which throw only after the handle is destroyed.
    std::string bytes = status == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
    tjFree(out);
    tjDestroy(handle);
    if (bytes.empty()) {
        throw std::runtime_error("fixture JPEG encoding failed");
    }
    return bytes;
}

// Takes the number after the field name, which atoll reads up to " kB", and turns kilobytes into
// bytes: 1234 gives 1263616; -1 when no line starts with the name.
std::int64_t statusField(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(name);
    while (std::getline(in, line)) {
        if (line.compare(0, length, name) == 0) {
            return std::atoll(line.c_str() + length) * 1024;  // "VmRSS:   1234 kB"
        }
    }
    return -1;
}

}  // namespace

// Fills width × height RGB triples as one run from data().
std::shared_ptr<Bitmap> solid(int width, int height, Rgb colour) {
    auto bitmap = Bitmap::create(width, height, PixelFormat::rgb8);
    std::uint8_t* p = bitmap->data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i, p += 3) {
        p[0] = static_cast<std::uint8_t>(colour.r), p[1] = static_cast<std::uint8_t>(colour.g),
        p[2] = static_cast<std::uint8_t>(colour.b);
    }
    return bitmap;
}

// Splits at width / 2 and height / 2, so an odd size gives the extra column or row to the right or
// bottom: 5 wide gives 2 red and 3 green columns.
std::shared_ptr<Bitmap> quadrants(int width, int height) {
    auto bitmap = Bitmap::create(width, height, PixelFormat::rgb8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            const Rgb c = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
            std::uint8_t* p = bitmap->row(y) + x * 3;
            p[0] = static_cast<std::uint8_t>(c.r), p[1] = static_cast<std::uint8_t>(c.g),
            p[2] = static_cast<std::uint8_t>(c.b);
        }
    }
    return bitmap;
}

// A repeatable photo-like picture: smooth waves per column and row, a fine texture from their
// product, and optional per-channel noise, so the same arguments always give the same pixels.
std::shared_ptr<Bitmap> photo(int width, int height, int noise, std::uint32_t seed) {
    auto bitmap = Bitmap::create(width, height, PixelFormat::rgb8);
    std::vector<float> column(width), columnFine(width), row(height), rowFine(height);
    for (int x = 0; x < width; ++x) {
        const double fx = static_cast<double>(x) / width;
        column[x] = static_cast<float>(60 * std::sin(fx * 4.1) + 25 * std::sin(fx * 17.0));
        columnFine[x] = static_cast<float>(std::sin(x * 0.21));
    }
    for (int y = 0; y < height; ++y) {
        const double fy = static_cast<double>(y) / height;
        row[y] = static_cast<float>(55 * std::cos(fy * 3.3) + 20 * std::sin(fy * 13.0));
        rowFine[y] = static_cast<float>(std::cos(y * 0.17));
    }
    // The +1 keeps the state non-zero for seed 0, since a xorshift state of zero stays zero.
    std::uint32_t state = seed * 2654435761u + 1;
    // Noise 3 gives a span of 7, so each channel moves by -3 to 3.
    const int span = 2 * noise + 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = bitmap->row(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const float texture = 14 * columnFine[x] * rowFine[y];
            const float base = column[x] + row[y];
            int n[3] = {0, 0, 0};
            if (noise > 0) {
                for (int& v : n) {
                    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                    v = static_cast<int>(state % static_cast<std::uint32_t>(span)) - noise;
                }
            }
            // Each channel weighs the bands and texture differently, so colours vary between
            // channels; clampByte keeps each within 0..255.
            p[0] = clampByte(128 + base + texture + n[0]);
            p[1] = clampByte(110 + 0.7 * base - texture + n[1]);
            p[2] = clampByte(96 - 0.5 * base + 0.5 * texture + n[2]);
        }
    }
    return bitmap;
}

// One row, one pixel per level, each grey with all three channels at that level; memset keeps only
// the low byte, so 256 gives 0.
std::shared_ptr<Bitmap> greyRow(const std::vector<int>& levels) {
    auto bitmap = Bitmap::create(static_cast<int>(levels.size()), 1, PixelFormat::rgb8);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        std::memset(bitmap->data() + i * 3, levels[i], 3);
    }
    return bitmap;
}

Rgb pixel(const Bitmap& bitmap, int x, int y) {
    // Steps by channels(), so both RGB and RGBA bitmaps read right; alpha is not returned.
    const std::uint8_t* p = bitmap.row(y) + static_cast<std::size_t>(x) * bitmap.channels();
    return {p[0], p[1], p[2]};
}

int alphaAt(const Bitmap& bitmap, int x, int y) {
    // Bitmaps without a fourth channel read as opaque, 255.
    return bitmap.channels() == 4 ? bitmap.row(y)[static_cast<std::size_t>(x) * 4 + 3] : 255;
}

// Each channel must be within the tolerance, inclusive.
bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string jpeg(const Bitmap& bitmap, int quality, int subsampling, bool progressive) {
    // Only rgba8 is passed as RGBA; every other format is given to TurboJPEG as RGB.
    return tjEncode(bitmap.data(), bitmap.width(), bitmap.height(),
                    bitmap.format() == PixelFormat::rgba8 ? TJPF_RGBA : TJPF_RGB, subsampling, quality,
                    progressive ? TJFLAG_PROGRESSIVE : 0);
}

std::string greyJpeg(int width, int height, int level) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height,
                                      static_cast<unsigned char>(level));
    // A single-channel grey JPEG at quality 90.
    return tjEncode(pixels.data(), width, height, TJPF_GRAY, TJSAMP_GRAY, 90);
}

std::string cmykJpeg(int width, int height, int c, int m, int y, int k) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    // Each ink is stored as 255 minus its value, so c = 255 is written as 0.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<unsigned char>(255 - c);
        pixels[i + 1] = static_cast<unsigned char>(255 - m);
        pixels[i + 2] = static_cast<unsigned char>(255 - y);
        pixels[i + 3] = static_cast<unsigned char>(255 - k);
    }
    return tjEncode(pixels.data(), width, height, TJPF_CMYK, TJSAMP_444, 95);
}

// Makes an EXIF block holding only the orientation tag in the chosen byte order and inserts it as
// an APP1 segment right after the first two bytes, the JPEG's start marker.
std::string withExifOrientation(const std::string& jpegBytes, int orientation, bool bigEndian) {
    const ExifByteOrder order = bigEndian ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL;
    ExifData* data = exif_data_new();
    exif_data_set_data_type(data, EXIF_DATA_TYPE_COMPRESSED);
    exif_data_set_byte_order(data, order);
    ExifEntry* entry = exif_entry_new();
    exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, order, static_cast<ExifShort>(orientation));
    // The content added its own reference, so releasing this one leaves the entry in place.
    exif_entry_unref(entry);
    unsigned char* block = nullptr;
    unsigned int length = 0;
    exif_data_save_data(data, &block, &length);  // starts with "Exif\0\0"
    exif_data_unref(data);
    // The segment length counts its own two bytes and must fit in 16 bits.
    if (block == nullptr || length == 0 || length + 2 > 0xFFFF) {
        std::free(block);
        throw std::runtime_error("fixture EXIF block failed");
    }
    std::string segment = "\xFF\xE1";
    // Length written high byte first: a 100-byte block gives 0x00 0x66.
    segment += static_cast<char>(((length + 2) >> 8) & 0xFF);
    segment += static_cast<char>((length + 2) & 0xFF);
    segment.append(reinterpret_cast<const char*>(block), length);
    std::free(block);
    return jpegBytes.substr(0, 2) + segment + jpegBytes.substr(2);
}

// Writes through libjpeg one scanline at a time into a memory buffer: red rises along x, green
// along y, and blue alternates 60 and 180 in 64-pixel squares.
std::string streamedJpeg(int width, int height, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> line(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            line[x * 3] = static_cast<unsigned char>((x * 255) / width);
            line[x * 3 + 1] = static_cast<unsigned char>((y * 255) / height);
            line[x * 3 + 2] = static_cast<unsigned char>(((x / 64 + y / 64) % 2) * 120 + 60);
        }
        JSAMPROW rows[1] = {line.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Copied before jpeg_destroy_compress and free release the buffer jpeg_mem_dest allocated.
    std::string bytes(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// rows must hold height equal rows already laid out for colourType and bitDepth; each row's size
// is rows.size() / height.
std::string png(int width, int height, int colourType, int bitDepth, const std::vector<std::uint8_t>& rows,
                const std::vector<Rgb>& palette, const std::vector<std::uint8_t>& paletteAlpha) {
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    std::string out;
    png_set_write_fn(
        writer, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            // Every chunk libpng writes is appended to out; the flush callback does nothing since
            // nothing is buffered.
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        [](png_structp) {});
    png_set_IHDR(writer, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
                 colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (const Rgb& c : palette) {
        colours.push_back(
            png_color{static_cast<png_byte>(c.r), static_cast<png_byte>(c.g), static_cast<png_byte>(c.b)});
    }
    if (!colours.empty()) {
        // A palette is written only when colours are given, and tRNS alpha only when paletteAlpha
        // is given.
        png_set_PLTE(writer, info, colours.data(), static_cast<int>(colours.size()));
    }
    if (!paletteAlpha.empty()) {
        png_set_tRNS(writer, info, paletteAlpha.data(), static_cast<int>(paletteAlpha.size()), nullptr);
    }
    png_set_compression_level(writer, 1);
    png_write_info(writer, info);
    const std::size_t rowBytes = rows.size() / static_cast<std::size_t>(height);
    for (int y = 0; y < height; ++y) {
        png_write_row(writer, rows.data() + rowBytes * y);
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return out;
}

std::string webp(const Bitmap& bitmap, bool lossless) {
    std::uint8_t* out = nullptr;
    std::size_t size = 0;
    // Passing the bitmap's stride lets padded rows encode correctly.
    const int stride = static_cast<int>(bitmap.stride());
    if (bitmap.format() == PixelFormat::rgba8) {
        size = lossless ? WebPEncodeLosslessRGBA(bitmap.data(), bitmap.width(), bitmap.height(), stride, &out)
                        : WebPEncodeRGBA(bitmap.data(), bitmap.width(), bitmap.height(), stride, 90, &out);
    } else {
        size = lossless ? WebPEncodeLosslessRGB(bitmap.data(), bitmap.width(), bitmap.height(), stride, &out)
                        : WebPEncodeRGB(bitmap.data(), bitmap.width(), bitmap.height(), stride, 90, &out);
    }
    // A failed encode returns size 0, which throws below after the output is freed.
    std::string bytes(reinterpret_cast<char*>(out), size);
    WebPFree(out);
    if (bytes.empty()) {
        throw std::runtime_error("fixture WebP encoding failed");
    }
    return bytes;
}

bool resetPeakResidentMemory() {
    // Writing "5" to clear_refs resets the peak resident size to the current one; returns whether
    // the write succeeded.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Bytes resident now, or -1 when the field cannot be found.
std::int64_t residentMemory() {
    return statusField("VmRSS:");
}
// Peak resident bytes since start or the last reset, or -1 when the field cannot be found.
std::int64_t peakResidentMemory() {
    return statusField("VmHWM:");
}

}  // namespace fixtures
