#pragma once

// Pictures of the platform layer as Qt images.

#include <QImage>
#include <QSize>

#include "Platform/Image.h"

namespace platform::qt {

// The picture upright; at least `covering` pixels when given (a JPEG is then decoded at the smallest
// scale that covers it). A null image when the pixels cannot be decoded.
QImage toQImage(const Image& image, QSize covering = {});

}  // namespace platform::qt
