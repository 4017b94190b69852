#pragma once

// Serves the pictures held in memory (platform::MemoryImages) to QML as "image://memory/<key>",
// decoded at the size the view asks for.

#include <QQuickImageProvider>

namespace platform::qt {

class MemoryImageProvider final : public QQuickImageProvider {
  public:
    MemoryImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace platform::qt
