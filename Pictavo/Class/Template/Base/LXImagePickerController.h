#pragma once

// The desktop's photo pickers. The photo library lists the pictures of the Pictures folder; a picked
// picture is read and decoded off the main queue and handed to the delegate, which closes the
// picker (a picture that does not decode is handed over as nothing, and the picker stays open; an
// item that is not a regular file or is too large is refused unread with a toast). The camera picker shows
// the attached camera: the front end saves each shot as a file in the picker's capture folder (under the
// caches) and reports its path, and the shot then goes to the delegate exactly like a picked picture.
// Without a capture device the view says so and offers Cancel (the camera's permission check stops
// before the picker when no camera is attached).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Platform/Image.h"

namespace pictavo {

enum class LXImagePickerSourceType { photoLibrary = 0, camera = 1 };

class LXImagePickerController : public LXBaseViewController {
  public:
    explicit LXImagePickerController(LXImagePickerSourceType sourceType);

    std::string viewName() const override { return "LXImagePickerView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    bool handleEscape() override;
    void viewDidLoad() override;

    // Lists the pictures again.
    void reload();
    // The user picks picture `index`: once read (off the main queue), the delegate gets the decoded
    // picture, or nothing when the file is refused, cannot be read or does not decode. A pick while
    // another is being read is ignored.
    void pick(std::size_t index);
    // Closes the picker; the delegate hears nothing.
    void cancel();
    // The front end saved a shot at `path`. A file inside captureDirectory() is read, removed and
    // handed over like a picked picture; any other path is refused.
    void captured(const std::filesystem::path& path);
    // The front end could not take the shot: the picker shows a message and stays open.
    void captureFailed(const std::string& reason);

    LXImagePickerSourceType sourceType() const { return sourceType_; }
    const std::vector<std::filesystem::path>& items() const { return items_; }
    // Where the camera's shots are saved (empty for the photo library).
    const std::filesystem::path& captureDirectory() const { return captureDirectory_; }
    bool showsCaptureError() const { return captureError_; }
    // Whether a picked file is being read.
    bool isReading() const { return reading_; }
    // Whether the platform reports a usable camera (on the desktop: a video device is attached).
    static bool cameraAvailable();

    std::function<void(LXImagePickerController& picker, std::optional<platform::Image> image)>
        didFinishPicking;

  private:
    // Reads `file` off the main queue and hands it to the delegate; removes it afterwards when
    // `removeAfter`.
    void deliver(const std::filesystem::path& file, bool removeAfter);

    LXImagePickerSourceType sourceType_;
    std::filesystem::path directory_;
    std::vector<std::filesystem::path> items_;
    std::filesystem::path captureDirectory_;
    bool captureError_ = false;
    bool reading_ = false;
};

// The desktop's file browser: folders and image files, starting in the Pictures folder. A picked
// file closes the browser and goes to the delegate as a one-element list; the front end may also
// hand over a path from a file dialog of its own.
class LXDocumentPickerController : public LXBaseViewController {
  public:
    struct Entry {
        std::filesystem::path path;
        bool isDirectory = false;
    };

    explicit LXDocumentPickerController(std::filesystem::path startDirectory);

    std::string viewName() const override { return "LXDocumentPickerView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    bool handleEscape() override;

    // A folder opens; an image file is picked.
    void open(std::size_t index);
    void up();
    // Picks `path` as given (the front end's file dialog).
    void pickPath(const std::filesystem::path& path);
    void cancel();

    const std::filesystem::path& directory() const { return directory_; }
    const std::vector<Entry>& entries() const { return entries_; }

    std::function<void(std::vector<std::filesystem::path> urls)> didPickDocuments;

  private:
    void list(std::filesystem::path directory);

    std::filesystem::path directory_;
    std::vector<Entry> entries_;
};

}  // namespace pictavo
