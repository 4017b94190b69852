#include "Platform/qt/MemoryImageProvider.h"

#include "Platform/MemoryImages.h"
#include "Platform/qt/QtImages.h"

namespace platform::qt {

MemoryImageProvider::MemoryImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage MemoryImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const auto image = MemoryImages::shared().find(id.toStdString());
    if (!image) {
        // The picture was released while a view still loaded it (asynchronous loading races with a
        // list that moved on to other pictures): the view is about to show something else, so it
        // gets a transparent pixel instead of an error.
        QImage gone(1, 1, QImage::Format_ARGB32_Premultiplied);
        gone.fill(Qt::transparent);
        if (size) {
            *size = gone.size();
        }
        return gone;
    }
    QImage result = toQImage(*image, requestedSize);
    if (size) {
        *size = result.size();
    }
    return result;
}

}  // namespace platform::qt
