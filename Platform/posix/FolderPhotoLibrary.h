#pragma once

// The desktop's photo library: a folder of pictures (the same one the photo picker reads). Access is
// granted when the folder exists or can be made and this process may write into it; each new photo
// is a JPEG file with a name no other file has. Work runs on a queue of its own.

#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/PhotoLibrary.h"
#include "Platform/SerialQueue.h"

namespace platform::posix {

class FolderPhotoLibrary final : public PhotoLibrary {
  public:
    // `folder` is asked each time, so a changed setting takes effect at once.
    explicit FolderPhotoLibrary(std::function<std::filesystem::path()> folder);
    ~FolderPhotoLibrary() override;

    void requestReadWriteAuthorization(std::function<void(PermissionStatus)> answer) override;
    void createPhoto(Image image, std::function<void(bool ok, std::string error)> completion) override;
    std::filesystem::path folder() const override { return folder_ ? folder_() : std::filesystem::path(); }

    // JPEG quality of the stored photos.
    static constexpr double kQuality = 0.95;

  private:
    std::function<std::filesystem::path()> folder_;
    std::shared_ptr<SerialQueue> queue_;
};

}  // namespace platform::posix
