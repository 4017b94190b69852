/*
 * Drives the desktop photo pickers and the file browser as view controllers that publish JSON view
 * state and react to named gestures from the front end. The image picker either lists the Pictures
 * folder or prepares an owner-only capture folder for camera shots. Picks and camera shots both
 * pass through deliver. deliver allows one read at a time through reading_ and reaches the
 * controller through a weak reference when the read completes. The document picker lists folders
 * first and image files second, moves through folders with open and up, and reports a chosen path
 * only after dismissing itself.
 */
#include "Pictavo/Class/Template/Base/LXImagePickerController.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "Pictavo/Class/Template/Base/LXMediaLibrary.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/Console.h"
#include "Platform/Permissions.h"
#include "Platform/Services.h"
#include "Platform/Storage.h"
#include "Platform/UrlLoading.h"
#include "Platform/ui/GestureArguments.h"

namespace pictavo {

namespace fs = std::filesystem;

namespace {

// nullopt for a missing or unusable index, and callers then ignore the gesture.
std::optional<std::size_t> indexArgument(const nlohmann::json& args) {
    return platform::ui::gestureIndex(args, "index");
}

}  // namespace

LXImagePickerController::LXImagePickerController(LXImagePickerSourceType sourceType)
    : sourceType_(sourceType) {
    // Without a back button the pickers close only through cancel, Escape or a finished pick.
    showsBackButton = false;
    if (sourceType_ == LXImagePickerSourceType::camera) {
        // Only the camera gets a capture folder. An empty captureDirectory_ is how viewDidLoad and
        // captured tell the library picker apart.
        captureDirectory_ = LXCameraCapturesDirectory();
    }
}

void LXImagePickerController::viewDidLoad() {
    if (!captureDirectory_.empty()) {
        // Shots are removed once read; whatever is left is from a picker that closed mid-shot.
        std::error_code ec;
        // The parent folders come from create_directories. The folder itself is made with mkdir
        // and mode 0700, so only the owner can read the shots; a folder that already exists is
        // accepted.
        fs::remove_all(captureDirectory_, ec);
        fs::create_directories(captureDirectory_.parent_path(), ec);
        if (::mkdir(captureDirectory_.c_str(), 0700) != 0 && errno != EEXIST) {
            ec.assign(errno, std::generic_category());
        }
        // A failure is only printed: reload still runs and the picker opens anyway.
        if (ec) {
            platform::print("The camera's folder cannot be made: " + captureDirectory_.string() + ": " +
                            ec.message());
        }
    }
    reload();
}

bool LXImagePickerController::cameraAvailable() {
    const auto& permissions = platform::services().permissions;
    // A missing permissions service counts as no camera.
    return permissions &&
           permissions->status(platform::PermissionKind::Camera) == platform::PermissionStatus::Authorized;
}

void LXImagePickerController::reload() {
    // The camera source keeps an empty list; the library rereads the folder on every call.
    items_.clear();
    if (sourceType_ == LXImagePickerSourceType::photoLibrary) {
        directory_ = LXPicturesDirectory();
        items_ = LXImageFilesIn(directory_);
    }
    setNeedsDisplay();
}

void LXImagePickerController::pick(std::size_t index) {
    if (index >= items_.size()) {
        return;
    }
    // The path is copied so it does not depend on items_ staying unchanged.
    const auto file = items_[index];
    deliver(file, false);
}

void LXImagePickerController::captured(const fs::path& path) {
    if (captureDirectory_.empty()) {
        return;
    }
    // Only the camera's own shots are read (and removed): the path comes from the front end.
    std::error_code fileError;
    std::error_code folderError;
    // weakly_canonical resolves ".." and symlinks in the parts that exist, so a path like
    // capture/../x cannot pass the parent check. Files in subfolders of the capture folder are
    // refused too.
    const auto file = fs::weakly_canonical(path, fileError);
    const auto folder = fs::weakly_canonical(captureDirectory_, folderError);
    std::error_code typeError;
    if (fileError || folderError || file.parent_path() != folder || !fs::is_regular_file(file, typeError)) {
        platform::print("Not a shot of the camera: " + path.string());
        return;
    }
    // Keeps this controller alive through the calls below. shared_from_this requires the
    // controller to be owned by a shared_ptr.
    auto keepAlive = shared_from_this();
    // A successful shot clears the message left by an earlier failed one.
    if (captureError_) {
        captureError_ = false;
        setNeedsDisplay();
    }
    deliver(file, true);
}

void LXImagePickerController::captureFailed(const std::string& reason) {
    platform::print("Camera capture failed: " + reason);
    captureError_ = true;
    setNeedsDisplay();
}

void LXImagePickerController::deliver(const fs::path& file, bool removeAfter) {
    // While another read is in progress, a library pick is simply ignored. A camera shot is
    // deleted instead, so that it does not stay in the folder.
    if (reading_) {
        if (removeAfter) {
            std::error_code ec;
            fs::remove(file, ec);  // a shot taken while another is read is dropped
        }
        return;
    }
    reading_ = true;
    // The callback holds only a weak reference, so a picker closed during the read is not kept
    // alive. In that case the callback just removes the shot.
    const auto weak = weakSelf<LXImagePickerController>();
    LXReadPickedPicture(file, [weak, file, removeAfter](LXPickedPicture picked) {
        // Removal happens before the lock, so a shot is deleted even when the picker is already
        // gone.
        if (removeAfter) {
            std::error_code ec;
            fs::remove(file, ec);
        }
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // reading_ is cleared before the delegate runs, so the delegate can start another pick
        // right away.
        self->reading_ = false;
        // The delegate is still called after a refusal toast, with whatever image the read
        // produced.
        if (!picked.refusal.empty()) {
            self->showToast(picked.refusal);
        }
        if (self->didFinishPicking) {
            self->didFinishPicking(*self, std::move(picked.image));
        }
    });
}

void LXImagePickerController::cancel() {
    dismiss();
}

nlohmann::json LXImagePickerController::viewState() const {
    const bool camera = sourceType_ == LXImagePickerSourceType::camera;
    auto items = nlohmann::json::array();
    for (const auto& item : items_) {
        items.push_back(
            {{"path", item.string()}, {"url", platform::fileUrl(item)}, {"name", item.filename().string()}});
    }
    return {
        {"source", camera ? "camera" : "photoLibrary"},
        {"title", LXLocalizedString(camera ? "Camera" : "Photos")},
        {"cancel", LXLocalizedString("Cancel")},
        {"message", !camera && items_.empty() ? LXLocalizedString("No photos in your Pictures folder.") : ""},
        {"directory", directory_.string()},
        {"items", items},
        // The camera: the view looks for capture devices only when the platform reports a camera
        // (looking starts the media services) and shows `noCamera` when it finds none.
        {"cameraAvailable", camera && cameraAvailable()},
        {"captureDirectory", captureDirectory_.string()},
        {"noCamera", camera ? LXLocalizedString("No camera capture is available on this computer.") : ""},
        {"shutter", camera ? LXLocalizedString("Take Photo") : ""},
        {"captureError",
         captureError_ ? LXLocalizedString("The photo could not be taken. Please try again.") : ""}};
}

void LXImagePickerController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "pick") {
        if (auto index = indexArgument(args)) {
            pick(*index);
        }
    } else if (action == "cancel") {
        cancel();
    } else if (action == "captured" && args.is_object() && args.contains("path") &&
               args["path"].is_string()) {
        captured(args["path"].get<std::string>());
    } else if (action == "captureFailed") {
        // A missing or non-text message gives an empty reason; the error is still shown.
        captureFailed(args.is_object() && args.contains("message") && args["message"].is_string()
                          ? args["message"].get<std::string>()
                          : std::string());
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

LXDocumentPickerController::LXDocumentPickerController(fs::path startDirectory) {
    showsBackButton = false;
    list(std::move(startDirectory));
}

void LXDocumentPickerController::list(fs::path directory) {
    directory_ = std::move(directory);
    entries_.clear();
    std::error_code ec;
    // Iteration stops at the first error and keeps the entries found so far; an unreadable folder
    // lists nothing. Names starting with '.' are skipped.
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.empty() || name.front() == '.') {
            continue;
        }
        std::error_code statError;
        // If the stat fails, is_directory is false and the entry is then tested as an image file.
        if (it->is_directory(statError)) {
            entries_.push_back({it->path(), true});
        } else if (LXIsImageFileName(it->path())) {
            entries_.push_back({it->path(), false});
        }
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        // Folders come before files, and each group is ordered by filename. Paths compare by code
        // units, so on POSIX "Zebra" sorts before "apple".
        return a.isDirectory != b.isDirectory ? a.isDirectory : a.path.filename() < b.path.filename();
    });
    setNeedsDisplay();
}

void LXDocumentPickerController::open(std::size_t index) {
    if (index >= entries_.size()) {
        return;
    }
    // The entry is copied because list() clears entries_.
    const auto entry = entries_[index];
    if (entry.isDirectory) {
        list(entry.path);
    } else {
        pickPath(entry.path);
    }
}

void LXDocumentPickerController::up() {
    // The root is its own parent ("/" on POSIX), so up stops there. A single relative component
    // has no parent at all.
    if (directory_.has_parent_path() && directory_.parent_path() != directory_) {
        list(directory_.parent_path());
    }
}

void LXDocumentPickerController::pickPath(const fs::path& path) {
    // dismiss may release the last owner of this controller. keepAlive and the copied callback
    // keep both valid for the report that follows.
    auto keepAlive = shared_from_this();
    auto report = didPickDocuments;
    dismiss();
    if (report) {
        // The path is passed on exactly as given, without checking that it exists or is an image.
        report({path});
    }
}

void LXDocumentPickerController::cancel() {
    dismiss();
}

nlohmann::json LXDocumentPickerController::viewState() const {
    auto entries = nlohmann::json::array();
    for (const auto& entry : entries_) {
        entries.push_back({{"name", entry.path.filename().string()},
                           {"path", entry.path.string()},
                           {"isDirectory", entry.isDirectory}});
    }
    return {{"title", LXLocalizedString("Files")},
            {"cancel", LXLocalizedString("Cancel")},
            {"directory", directory_.string()},
            {"canGoUp", directory_.has_parent_path() && directory_.parent_path() != directory_},
            {"entries", entries}};
}

void LXDocumentPickerController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "open") {
        if (auto index = indexArgument(args)) {
            open(*index);
        }
    } else if (action == "up") {
        up();
    } else if (action == "pickPath" && args.is_object() && args.contains("path") &&
               args["path"].is_string()) {
        pickPath(args["path"].get<std::string>());
    } else if (action == "cancel") {
        cancel();
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

// Escape acts like Cancel and always counts as handled.
bool LXImagePickerController::handleEscape() {
    cancel();
    return true;
}

// Escape closes the browser without reporting anything to didPickDocuments.
bool LXDocumentPickerController::handleEscape() {
    cancel();
    return true;
}

}  // namespace pictavo
