/*
 * Carries out the share activities on the desktop: copying decoded pixels to the clipboard, saving
 * a JPEG to a chosen path, or writing a JPEG into viewerFolder_ and opening it with the desktop's
 * handler. Each case calls completion once, before perform returns, with false and a reason on
 * failure.
 */
#include "Platform/qt/QtShareService.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <atomic>

#include "Platform/Storage.h"
#include "Platform/qt/QtImages.h"

namespace platform::qt {

namespace fs = std::filesystem;

namespace {

// The picture's JPEG: its own bytes when it came as a JPEG, otherwise a new encoding.
std::optional<std::string> jpegOf(const Image& image) {
    // Reusing the source bytes avoids re-encoding a JPEG; any other picture is encoded anew.
    if (image.sourceFormat() == ImageFormat::jpeg && image.sourceData()) {
        return *image.sourceData();
    }
    return encodeJpeg(image, 0.95);
}

// A file address from what a file chooser gives: "file:///..." or a plain path.
fs::path localPath(const std::string& target) {
    const QUrl url(QString::fromStdString(target));
    // A file address becomes its local path. Anything else is used as a path as it stands, so an
    // empty target stays empty and saving fails.
    if (url.isLocalFile()) {
        return url.toLocalFile().toStdString();
    }
    return target;
}

}  // namespace

QtShareService::QtShareService(fs::path viewerFolder) : viewerFolder_(std::move(viewerFolder)) {}

void QtShareService::perform(ShareActivity activity, const Image& image, const std::string& target,
                             std::function<void(bool, std::string)> completion) {
    switch (activity) {
        case ShareActivity::copy: {
            const QImage picture = toQImage(image);
            if (picture.isNull()) {
                completion(false, "the picture could not be decoded");
                return;
            }
            QGuiApplication::clipboard()->setImage(picture);
            completion(true, "");
            return;
        }
        case ShareActivity::saveAs: {
            const auto bytes = jpegOf(image);
            const auto path = localPath(target);
            // A file the user saved where they chose, readable as their other files are.
            if (!bytes || path.empty() || !writeFileAtomically(path, *bytes, 0644)) {
                // Missing bytes, an empty path and a failed write all give this one message.
                completion(false, "the picture could not be saved");
                return;
            }
            completion(true, "");
            return;
        }
        case ShareActivity::openInViewer: {
            // The counter is shared by every instance and thread, so each call writes a new name:
            // shared-1.jpg, shared-2.jpg and so on.
            static std::atomic<unsigned> next{1};
            const auto bytes = jpegOf(image);
            std::error_code ec;
            // A failure to create the folder is not reported here; it shows up as a failed write
            // below.
            fs::create_directories(viewerFolder_, ec);
            const auto path = viewerFolder_ / ("shared-" + std::to_string(next++) + ".jpg");
            if (!bytes || !writeFileAtomically(path, *bytes) ||
                !QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())))) {
                completion(false, "no viewer could open the picture");
                return;
            }
            completion(true, "");
            return;
        }
    }
}

}  // namespace platform::qt
