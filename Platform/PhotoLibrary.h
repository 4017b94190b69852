#pragma once

// The write side of the photo library: the read-write authorisation request and the creation of a
// new photo from a picture.

#include <filesystem>
#include <functional>
#include <string>

#include "Platform/Image.h"
#include "Platform/Permissions.h"

namespace platform {

class PhotoLibrary {
  public:
    virtual ~PhotoLibrary() = default;
    // Asks for read-write access; `answer` runs once, on any thread.
    virtual void requestReadWriteAuthorization(std::function<void(PermissionStatus)> answer) = 0;
    // Stores `image` as a new photo. `completion` runs once, on any thread, with success or the
    // reason of the failure. The caller's picture is not changed.
    virtual void createPhoto(Image image, std::function<void(bool ok, std::string error)> completion) = 0;
    // The folder new photos go to, where the library is one (a desktop's Pictures folder); empty
    // elsewhere. A save dialog opens there.
    virtual std::filesystem::path folder() const { return {}; }
};

}  // namespace platform
