#pragma once

// Permission status and requests for the protected resources.

#include <functional>

namespace platform {

enum class PermissionKind { PhotoLibrary, Camera, Microphone, SpeechRecognition };
enum class PermissionStatus { NotDetermined, Restricted, Denied, Authorized, Limited };

class Permissions {
  public:
    virtual ~Permissions() = default;
    virtual PermissionStatus status(PermissionKind kind) const = 0;
    // Asks the user; the answer arrives on any thread.
    virtual void request(PermissionKind kind, std::function<void(PermissionStatus)> answer) = 0;
};

}  // namespace platform
