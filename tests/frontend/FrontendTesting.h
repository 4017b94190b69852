#pragma once

#include <functional>

#include <gtest/gtest.h>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace frontend_testing {

// Every Qt warning, critical or fatal message since the last clear.
inline QStringList& recordedWarnings() {
    static QStringList warnings;
    return warnings;
}

// The first visible item under `root` (itself included) with the object name `name`.
inline QQuickItem* findVisible(QQuickItem* root, const QString& name) {
    if (!root || !root->isVisible()) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (auto* child : root->childItems()) {
        if (auto* found = findVisible(child, name)) {
            return found;
        }
    }
    return nullptr;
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
inline void savePicture(QQuickWindow* window, const QString& fileName) {
    const QImage picture = window->grabWindow();
    ASSERT_EQ(picture.size(), QSize(390, 844));
    const auto dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(picture.save(QDir(dir).filePath(fileName)));
    }
}

}  // namespace frontend_testing
