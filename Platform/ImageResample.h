#pragma once

// Pixel work behind drawing (internal to the platform layer): resampling and turning a bitmap.

#include <memory>

#include "Platform/Image.h"

namespace platform::detail {

// `source` resampled to `width` x `height`, each axis on its own: reduction averages the source area
// each target pixel covers (box filter), enlargement interpolates bilinearly between pixel centres,
// an unchanged axis is copied. RGBA is resampled premultiplied, so transparent pixels lend no colour.
// nullptr when the target cannot be allocated.
std::shared_ptr<Bitmap> resampleBitmap(const Bitmap& source, int width, int height);

// `source` turned from `orientation` to upright.
std::shared_ptr<Bitmap> reorientBitmap(const Bitmap& source, ImageOrientation orientation);

}  // namespace platform::detail
