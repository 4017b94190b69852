#pragma once

// Permission checks behind a granted action and a no-permission action. Exactly one of them runs
// (or none where stated); either may be absent. Answers to a question put to the user arrive on
// whatever thread the platform answers on.

#include <functional>

namespace pictavo {

class LXAuthorizationCheckManager {
  public:
    using Action = std::function<void()>;

    static void checkPhotoLibraryAuthorizationGrant(Action granted, Action noPermission);
    static void checkCameraAuthorizationGrant(Action granted, Action noPermission);
    static void checkMicrophoneAuthorizationGrant(Action granted, Action noPermission);
    // Always asks; a not-determined answer runs neither action.
    static void checkSFSpeechRecognizerAuthorizationGrant(Action granted, Action noPermission);
};

}  // namespace pictavo
