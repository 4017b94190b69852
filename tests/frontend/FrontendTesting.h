#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "tests/frontend/AccessibilityCheck.h"

namespace frontend_testing {

// Every Qt warning, critical or fatal message since the last clear.
inline QStringList& recordedWarnings() {
    static QStringList warnings;
    return warnings;
}

// The first item under `root` (itself included) with the object name `name`; with `visibleOnly`,
// hidden items and everything under them are passed over.
inline QQuickItem* findItem(QQuickItem* root, const QString& name, bool visibleOnly = false) {
    if (!root || (visibleOnly && !root->isVisible())) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (auto* child : root->childItems()) {
        if (auto* found = findItem(child, name, visibleOnly)) {
            return found;
        }
    }
    return nullptr;
}

// The first visible item under `root` (itself included) with the object name `name`.
inline QQuickItem* findVisible(QQuickItem* root, const QString& name) {
    return findItem(root, name, true);
}

// No stack view under `root` is running a transition.
inline bool transitionsDone(QQuickItem* root) {
    if (root->inherits("QQuickStackView") && root->property("busy").toBool()) {
        return false;
    }
    for (auto* child : root->childItems()) {
        if (!transitionsDone(child)) {
            return false;
        }
    }
    return true;
}

// Every image under `root` that is visible and has a source, and whether all of them are ready;
// `count`, when given, receives how many there are.
inline bool imagesReady(QQuickItem* root, int* count = nullptr) {
    bool ready = true;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (item->inherits("QQuickImage") && item->isVisible() &&
            !item->property("source").toUrl().isEmpty()) {
            if (count) {
                ++*count;
            }
            ready = ready && item->property("status").toInt() == 1;  // Image.Ready
        }
        for (auto* child : item->childItems()) {
            visit(child);
        }
    };
    visit(root);
    return ready;
}

// Grabs the phone-sized window and, when LUMORA_SCREENSHOT_DIR is set, saves it there as `fileName`.
// Every pictured screen must also be whole for a screen reader, read in the screen's order (from the
// right in a right-to-left language).
inline void savePicture(QQuickWindow* window, const QString& fileName, bool rightToLeft = false) {
    const QStringList problems = accessibilityProblems(window) + readingOrderProblems(window, rightToLeft);
    EXPECT_TRUE(problems.isEmpty()) << fileName.toStdString() << ":\n"
                                    << problems.join(QLatin1Char('\n')).toStdString();
    const QImage picture = window->grabWindow();
    ASSERT_EQ(picture.size(), QSize(390, 844));
    const auto dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(picture.save(QDir(dir).filePath(fileName)));
    }
}

// A made-up cover: a diagonal gradient between two colours with a soft circle, as JPEG bytes.
inline std::string coverJpeg(QColor from, QColor to, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 70));
    painter.drawEllipse(QPointF(width * 0.5, height * 0.42), width * 0.28, width * 0.28);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawRoundedRect(QRectF(width * 0.2, height * 0.7, width * 0.6, height * 0.12), 12, 12);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes.toStdString();
}

}  // namespace frontend_testing
