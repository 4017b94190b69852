/*
 * Draws pictures into raw pixel canvases. composeBatchCollage paints four pictures as cells on a
 * white square canvas, each scaled to fill its cell. It then paints the fifth as a circle with a
 * white border over the centre, smoothing both circle edges over one pixel. circularPicture cuts
 * one picture into a square RGBA bitmap whose alpha is a smoothed disc. Both use fill to scale a
 * picture to cover a square frame, centred, and sourcePixel to read a pixel as RGB.
 */
#include "Pictavo/Class/Template/Detail/LXBatchCollage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pictavo {

namespace {

// A drawn bitmap and the canvas pixel where its top-left corner lands; this is negative when the
// picture overflows the frame to the left or top.
struct Placed {
    std::shared_ptr<const platform::Bitmap> bitmap;
    int left;
    int top;
};

// `picture` scaled to fill the frame (keeping its proportions, centred), as pixels at `scale`.
std::optional<Placed> fill(const platform::Image& picture, const LXCollageFrame& frame, double scale) {
    const auto size = picture.size();
    if (!(size.width > 0) || !(size.height > 0)) {
        return std::nullopt;
    }
    // The larger factor makes the short side fill the frame: a 400 by 200 picture in a 100-point
    // frame gets max(0.25, 0.5) = 0.5 and is drawn at 200 by 100.
    const double factor = std::max(frame.side / size.width, frame.side / size.height);
    const double width = size.width * factor;
    const double height = size.height * factor;
    auto drawn = platform::drawImage(picture, {width, height}, scale);
    if (!drawn) {
        return std::nullopt;
    }
    auto bitmap = drawn->bitmap();
    if (!bitmap) {
        return std::nullopt;
    }
    // Centres the overflow: that 200-point-wide picture starts 50 points left of the frame.
    const double left = frame.x + (frame.side - width) / 2;
    const double top = frame.y + (frame.side - height) / 2;
    return Placed{std::move(bitmap), static_cast<int>(std::lround(left * scale)),
                  static_cast<int>(std::lround(top * scale))};
}

// The colour of a source pixel as RGB (alpha flattened onto white, the canvas colour).
void sourcePixel(const platform::Bitmap& bitmap, int x, int y, std::uint8_t out[3]) {
    // Callers keep x and y inside the bitmap.
    const auto* p = bitmap.row(y) + static_cast<std::size_t>(x) * bitmap.channels();
    if (bitmap.channels() == 4) {
        const int a = p[3];
        for (int c = 0; c < 3; ++c) {
            // Adding 127 before the division rounds the result: half-transparent black, with a =
            // 128, gives (0 + 255 * 127 + 127) / 255 = 127.
            out[c] = static_cast<std::uint8_t>((p[c] * a + 255 * (255 - a) + 127) / 255);
        }
    } else {
        std::memcpy(out, p, 3);
    }
}

void blend(std::uint8_t* dst, const std::uint8_t src[3], double coverage) {
    for (int c = 0; c < 3; ++c) {
        // A coverage of 0 keeps the destination colour, and 1 replaces it with the source.
        dst[c] = static_cast<std::uint8_t>(std::lround(dst[c] * (1 - coverage) + src[c] * coverage));
    }
}

}  // namespace

std::optional<platform::Image> composeBatchCollage(const std::vector<platform::Image>& pictures,
                                                   double scale) {
    // Exactly five pictures: index 0 for the circle, 1 to 4 for the cells.
    if (pictures.size() != 5 || !(scale > 0)) {
        return std::nullopt;
    }
    // The canvas is square, kLXCollageCanvas points on a side, times `scale`.
    const int side = static_cast<int>(std::lround(kLXCollageCanvas * scale));
    auto canvas = platform::Bitmap::create(side, side, platform::PixelFormat::rgb8);
    if (!canvas) {
        return std::nullopt;
    }
    // Setting every byte of an RGB canvas to 0xff makes it white, the background under any gap.
    std::memset(canvas->data(), 0xff, canvas->byteCount());

    // The cells: no clipping but the canvas; a later cell covers an earlier one.
    for (int cell = 0; cell < 4; ++cell) {
        const auto placed = fill(pictures[static_cast<std::size_t>(cell + 1)], kLXCollageCells[cell], scale);
        if (!placed) {
            return std::nullopt;
        }
        const auto& bitmap = *placed->bitmap;
        const int x0 = std::max(0, placed->left);
        const int y0 = std::max(0, placed->top);
        const int x1 = std::min(side, placed->left + bitmap.width());
        const int y1 = std::min(side, placed->top + bitmap.height());
        for (int y = y0; y < y1; ++y) {
            auto* dst = canvas->row(y);
            for (int x = x0; x < x1; ++x) {
                // Canvas column x maps to source column x - left; the loop bounds keep it inside
                // the bitmap.
                sourcePixel(bitmap, x - placed->left, y - placed->top, dst + 3 * x);
            }
        }
    }

    // The circle: the picture clipped to it, then the white border inside its edge (edges smoothed
    // over one pixel).
    const auto placed = fill(pictures[0], kLXCollageCircle, scale);
    if (!placed) {
        return std::nullopt;
    }
    const auto& bitmap = *placed->bitmap;
    const double cx = (kLXCollageCircle.x + kLXCollageCircle.side / 2) * scale;
    const double cy = (kLXCollageCircle.y + kLXCollageCircle.side / 2) * scale;
    const double outer = kLXCollageCircleRadius * scale;
    const double inner = (kLXCollageCircleRadius - kLXCollageCircleBorder) * scale;
    const std::uint8_t white[3] = {255, 255, 255};
    // The box around the circle, one pixel wider on each side for the smoothed edge and clipped to
    // the canvas.
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - outer - 1)));
    const int y1 = std::min(side, static_cast<int>(std::ceil(cy + outer + 1)));
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - outer - 1)));
    const int x1 = std::min(side, static_cast<int>(std::ceil(cx + outer + 1)));
    for (int y = y0; y < y1; ++y) {
        auto* dst = canvas->row(y);
        for (int x = x0; x < x1; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // The pixel's coverage by the outer disc: a pixel whose centre lies 0.5 inside the
            // edge counts fully, and one 0.5 outside not at all.
            const double inside = std::clamp(outer - d + 0.5, 0.0, 1.0);
            if (inside <= 0) {
                continue;
            }
            std::uint8_t colour[3] = {255, 255, 255};
            // The same ramp at the inner radius: inside it the photo shows, and between the two
            // radii the white border does.
            const double photo = std::clamp(inner - d + 0.5, 0.0, 1.0);
            const int sx = x - placed->left;
            const int sy = y - placed->top;
            // Pixels the photo does not cover stay white.
            if (photo > 0 && sx >= 0 && sy >= 0 && sx < bitmap.width() && sy < bitmap.height()) {
                sourcePixel(bitmap, sx, sy, colour);
                // Mixes toward white by the share the inner ramp misses, so the photo fades into
                // the border over one pixel.
                blend(colour, white, 1 - photo);
            }
            // The photo-and-border colour is then laid over the cells by the outer coverage.
            blend(dst + 3 * x, colour, inside);
        }
    }
    return platform::Image(std::move(canvas), scale);
}

std::optional<platform::Image> circularPicture(const platform::Image& picture, int side) {
    if (side <= 0) {
        return std::nullopt;
    }
    // Scale 1, because the frame's side is already in pixels.
    const auto placed = fill(picture, {0, 0, static_cast<double>(side)}, 1.0);
    if (!placed) {
        return std::nullopt;
    }
    auto out = platform::Bitmap::create(side, side, platform::PixelFormat::rgba8);
    if (!out) {
        return std::nullopt;
    }
    const double centre = side / 2.0;
    for (int y = 0; y < side; ++y) {
        auto* dst = out->row(y);
        for (int x = 0; x < side; ++x) {
            // Pixels the picture does not cover are black, but any such pixel outside the disc has
            // alpha 0.
            std::uint8_t colour[3] = {0, 0, 0};
            const int sx = x - placed->left;
            const int sy = y - placed->top;
            if (sx >= 0 && sy >= 0 && sx < placed->bitmap->width() && sy < placed->bitmap->height()) {
                sourcePixel(*placed->bitmap, sx, sy, colour);
            }
            const double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            const double coverage = std::clamp(centre - d + 0.5, 0.0, 1.0);
            std::memcpy(dst + 4 * x, colour, 3);
            // Alpha carries the disc: for a 264-pixel side the centre is at 132, so a pixel whose
            // centre lies 132 away gets coverage 0.5, which becomes alpha 128.
            dst[4 * x + 3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
        }
    }
    return platform::Image(std::move(out));
}

}  // namespace pictavo
