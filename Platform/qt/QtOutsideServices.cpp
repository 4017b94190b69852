/*
 * Opens addresses that pass isExternallyOpenable through QDesktopServices, and reads and writes
 * text on the system clipboard.
 */
#include "Platform/qt/QtOutsideServices.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "Platform/Console.h"

namespace platform::qt {

QtUrlOpener::QtUrlOpener(std::shared_ptr<MainQueue> mainQueue) : mainQueue_(std::move(mainQueue)) {}

void QtUrlOpener::open(const std::string& url, std::function<void(bool opened)> completion) {
    bool opened = false;
    // A refused address is only printed; completion still runs, with false.
    if (isExternallyOpenable(url)) {
        const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
        opened = address.isValid() && QDesktopServices::openUrl(address);
    } else {
        print("Not opened outside the application: " + url);
    }
    if (completion) {
        // The result always reaches completion later on the main queue, never inside open.
        mainQueue_->async([completion = std::move(completion), opened] { completion(opened); });
    }
}

std::optional<std::string> QtPasteboard::string() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // No clipboard data, or data without text, gives no string rather than an empty one.
    if (data == nullptr || !data->hasText()) {
        return std::nullopt;
    }
    return data->text().toStdString();
}

void QtPasteboard::setString(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace platform::qt
