/*
 * Builds JPEG files in memory with libjpeg to stress decoders. progressiveJpeg compresses a
 * generated grey gradient, using either a hand-written scan script or libjpeg's simple
 * progression. withDeclaredSize rewrites the size fields in the first baseline frame header and
 * leaves the compressed data as it is.
 */
#include "CraftedJpegs.h"

// jpeglib.h needs the standard C declarations before it.
#include <jpeglib.h>
#include <cstdio>
#include <cstdlib>

#include <vector>

namespace refserver::trial {

std::string progressiveJpeg(int width, int height, bool crafted) {
    std::vector<jpeg_scan_info> scans;
    // This scan is the DC coefficient's first pass at point transform 1. Each of the 63 AC scans
    // that follow carries one coefficient (Ss = Se = k), and the second half refines each of them,
    // giving 1 + 63 + 1 + 63 = 128 scans.
    scans.push_back({1, {0}, 0, 0, 0, 1});
    for (int k = 1; k < 64; ++k) {
        scans.push_back({1, {0}, k, k, 0, 1});
    }
    scans.push_back({1, {0}, 0, 0, 1, 0});
    for (int k = 1; k < 64; ++k) {
        scans.push_back({1, {0}, k, k, 1, 0});
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // This call has to come before the scan settings, because the defaults reset the scan script.
    jpeg_set_defaults(&info);
    if (crafted) {
        // libjpeg reads this pointer until compression finishes, so `scans` must outlive
        // jpeg_finish_compress.
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    } else {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width));
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x)] =
                static_cast<unsigned char>((x * 7 + info.next_scanline * 3) % 256);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocated `out` with malloc, so the bytes are copied before it is freed.
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

std::string withDeclaredSize(std::string jpeg, int width, int height) {
    // Baseline frame header: FF C0, length (2), precision (1), height (2), width (2).
    const auto frame = jpeg.find("\xff\xc0");
    if (frame == std::string::npos || frame + 9 > jpeg.size()) {
        return {};
    }
    // The fields are big-endian: 32000 (0x7D00) is written as 0x7D, then 0x00.
    jpeg[frame + 5] = static_cast<char>((height >> 8) & 0xff);
    jpeg[frame + 6] = static_cast<char>(height & 0xff);
    jpeg[frame + 7] = static_cast<char>((width >> 8) & 0xff);
    jpeg[frame + 8] = static_cast<char>(width & 0xff);
    return jpeg;
}

}  // namespace refserver::trial
