#include "Platform/qt/MemoryImageProvider.h"

#include "Platform/MemoryImages.h"
#include "Platform/qt/QtImages.h"

namespace platform::qt {

MemoryImageProvider::MemoryImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage MemoryImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const auto image = MemoryImages::shared().find(id.toStdString());
    if (!image) {
        return {};
    }
    QImage result = toQImage(*image, requestedSize);
    if (size) {
        *size = result.size();
    }
    return result;
}

}  // namespace platform::qt
