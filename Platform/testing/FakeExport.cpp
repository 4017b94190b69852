/*
 * Implements the photo library, share service and notification classes that tests drive. The
 * library guards its records with a mutex and calls completions outside the lock. The other two
 * record calls in public vectors without locking.
 */
#include "Platform/testing/FakeExport.h"

namespace platform::testing {

void FakePhotoLibrary::requestReadWriteAuthorization(std::function<void(PermissionStatus)> answerWith) {
    PermissionStatus status;
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        status = answer;
    }
    // Called after the lock is released, so the callback may call back into the library without
    // deadlocking on the non-recursive mutex.
    answerWith(status);
}

void FakePhotoLibrary::createPhoto(Image image, std::function<void(bool, std::string)> completion) {
    bool ok;
    {
        std::lock_guard lock(mutex_);
        if (holdSaves) {
            // A held save's completion is not called until finishHeldSaves.
            held_.emplace_back(std::move(image), std::move(completion));
            return;
        }
        ok = saveSucceeds;
        if (ok) {
            saved_.push_back(std::move(image));
        }
    }
    completion(ok, ok ? "" : "refused by the test");
}

void FakePhotoLibrary::finishHeldSaves() {
    std::vector<std::pair<Image, std::function<void(bool, std::string)>>> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
        // holdSaves is cleared before the replay, so each replayed save goes through createPhoto
        // and is decided by saveSucceeds at that moment instead of being held again.
        holdSaves = false;
    }
    for (auto& [image, completion] : held) {
        createPhoto(std::move(image), std::move(completion));
    }
}

std::vector<Image> FakePhotoLibrary::saved() const {
    std::lock_guard lock(mutex_);
    return saved_;
}

int FakePhotoLibrary::authorizationRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeShareService::perform(ShareActivity activity, const Image& image, const std::string& target,
                               std::function<void(bool, std::string)> completion) {
    performed.push_back({activity, image, target});
    completion(succeeds, succeeds ? "" : "refused by the test");
}

void FakeUserNotifications::post(const UserNotification& notification, std::function<void()> onClick) {
    posted.push_back({notification, std::move(onClick)});
}

bool FakeUserNotifications::click(std::size_t index) {
    if (index >= posted.size() || !posted[index].onClick) {
        return false;
    }
    // The callback is moved out and its slot emptied before it runs. A second click on the same
    // index therefore returns false, and a callback that posts more notifications does not run
    // from a vector element that may move.
    auto onClick = std::move(posted[index].onClick);
    posted[index].onClick = nullptr;
    onClick();
    return true;
}

}  // namespace platform::testing
