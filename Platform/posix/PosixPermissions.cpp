/*
 * Derives permission status from device nodes: a camera is any /dev entry named video*, and a
 * microphone is any /dev/snd entry starting with pcm and ending in c. request() answers with the
 * same status on a detached thread.
 */
#include "Platform/posix/PosixPermissions.h"

#include <filesystem>
#include <thread>

namespace platform::posix {

namespace fs = std::filesystem;

bool PosixPermissions::hasCamera() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        // An unreadable /dev leaves the iterator at its end through ec, so the answer is false.
        if (entry.path().filename().string().rfind("video", 0) == 0) {
            return true;
        }
    }
    return false;
}

bool PosixPermissions::hasMicrophone() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/snd", ec)) {
        const auto name = entry.path().filename().string();
        // ALSA names capture devices like pcmC0D0c; the trailing c sets them apart from playback
        // devices such as pcmC0D0p.
        if (name.rfind("pcm", 0) == 0 && !name.empty() && name.back() == 'c') {
            return true;
        }
    }
    return false;
}

PermissionStatus PosixPermissions::status(PermissionKind kind) const {
    switch (kind) {
        case PermissionKind::PhotoLibrary:
            return PermissionStatus::Authorized;
        case PermissionKind::Camera:
            return hasCamera() ? PermissionStatus::Authorized : PermissionStatus::Restricted;
        case PermissionKind::Microphone:
            return hasMicrophone() ? PermissionStatus::Authorized : PermissionStatus::Restricted;
        case PermissionKind::SpeechRecognition:
            return PermissionStatus::Restricted;
    }
    return PermissionStatus::Restricted;
}

// status(kind) is evaluated when the lambda is built, on the calling thread; only the callback
// runs on the new thread.
void PosixPermissions::request(PermissionKind kind, std::function<void(PermissionStatus)> answer) {
    // Answers arrive on a platform thread, as on the phone.
    std::thread([answer = std::move(answer), s = status(kind)] { answer(s); }).detach();
}

}  // namespace platform::posix
