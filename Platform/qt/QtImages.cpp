#include "Platform/qt/QtImages.h"

namespace platform::qt {

QImage toQImage(const Image& picture, QSize covering) {
    // Pictures stored turned are drawn upright first (rare: intake and results are upright already).
    std::optional<Image> upright =
        picture.orientation() == ImageOrientation::up ? picture : drawUpright(picture);
    if (!upright) {
        return {};
    }
    const auto bitmap = covering.isValid() && covering.width() > 0 && covering.height() > 0
                            ? upright->bitmapCovering(covering.width(), covering.height())
                            : upright->bitmap();
    if (!bitmap) {
        return {};
    }
    const auto format =
        bitmap->format() == PixelFormat::rgba8 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    // A deep copy: the QImage may outlive the bitmap.
    return QImage(bitmap->data(), bitmap->width(), bitmap->height(), static_cast<qsizetype>(bitmap->stride()),
                  format)
        .copy();
}

}  // namespace platform::qt
