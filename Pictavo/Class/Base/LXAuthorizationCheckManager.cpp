/*
 * Sends a permission check to one of two caller actions, using the platform's permission service.
 * A known status runs an action at once on the calling thread; a status not yet asked puts the
 * question to the user and decides in the answer callback. Limited access counts as granted
 * throughout. Speech recognition skips the status read and always goes through a request.
 */
#include "Pictavo/Class/Base/LXAuthorizationCheckManager.h"

#include "Platform/Services.h"

namespace pictavo {

namespace {

using platform::PermissionKind;
using platform::PermissionStatus;

// Empty actions are skipped, so callers may pass an empty function for either.
void run(const LXAuthorizationCheckManager::Action& action) {
    if (action) {
        action();
    }
}

// Authorised: granted. Denied or restricted: no permission. Not yet asked: ask, and an
// authorised answer is granted, any other no permission.
void check(PermissionKind kind, LXAuthorizationCheckManager::Action granted,
           LXAuthorizationCheckManager::Action noPermission) {
    auto& permissions = *platform::services().permissions;
    switch (permissions.status(kind)) {
        case PermissionStatus::Authorized:
        case PermissionStatus::Limited:
            run(granted);
            return;
        case PermissionStatus::Denied:
        case PermissionStatus::Restricted:
            run(noPermission);
            return;
        case PermissionStatus::NotDetermined:
            // The actions are moved into the callback because this function returns before the
            // user answers.
            permissions.request(kind, [granted = std::move(granted),
                                       noPermission = std::move(noPermission)](PermissionStatus answer) {
                // Only Authorized or Limited run granted; any other answer, including
                // NotDetermined, runs noPermission.
                run(answer == PermissionStatus::Authorized || answer == PermissionStatus::Limited
                        ? granted
                        : noPermission);
            });
            return;
    }
}

}  // namespace

void LXAuthorizationCheckManager::checkPhotoLibraryAuthorizationGrant(Action granted, Action noPermission) {
    check(PermissionKind::PhotoLibrary, std::move(granted), std::move(noPermission));
}

void LXAuthorizationCheckManager::checkCameraAuthorizationGrant(Action granted, Action noPermission) {
    check(PermissionKind::Camera, std::move(granted), std::move(noPermission));
}

void LXAuthorizationCheckManager::checkMicrophoneAuthorizationGrant(Action granted, Action noPermission) {
    check(PermissionKind::Microphone, std::move(granted), std::move(noPermission));
}

void LXAuthorizationCheckManager::checkSFSpeechRecognizerAuthorizationGrant(Action granted,
                                                                            Action noPermission) {
    // No status is read first: every call goes straight to a request.
    platform::services().permissions->request(
        PermissionKind::SpeechRecognition,
        [granted = std::move(granted), noPermission = std::move(noPermission)](PermissionStatus answer) {
            switch (answer) {
                case PermissionStatus::Authorized:
                case PermissionStatus::Limited:
                    run(granted);
                    break;
                case PermissionStatus::Denied:
                case PermissionStatus::Restricted:
                    run(noPermission);
                    break;
                // Unlike check(), an undecided answer here runs nothing, so the caller gets no
                // callback at all.
                case PermissionStatus::NotDetermined:
                    break;
            }
        });
}

}  // namespace pictavo
