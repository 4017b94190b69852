#pragma once

// Permissions on the desktop: the photo library (the user's Pictures folder) and files are always
// reachable; the camera only when a video device exists; the microphone when a capture device
// exists; speech recognition is not offered.

#include "Platform/Permissions.h"

namespace platform::posix {

class PosixPermissions final : public Permissions {
  public:
    PermissionStatus status(PermissionKind kind) const override;
    void request(PermissionKind kind, std::function<void(PermissionStatus)> answer) override;

    static bool hasCamera();
    static bool hasMicrophone();
};

}  // namespace platform::posix
