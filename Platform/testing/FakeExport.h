#pragma once

// Stand-ins for the export services: a photo library that keeps what it is given in memory and a
// share service that records the activities it ran. Both answer at once, on the calling thread,
// unless the library is told to hold its saves (they then end when the test says).

#include <mutex>
#include <string>
#include <vector>

#include "Platform/PhotoLibrary.h"
#include "Platform/ShareService.h"
#include "Platform/UserNotifications.h"

namespace platform::testing {

class FakePhotoLibrary final : public PhotoLibrary {
  public:
    void requestReadWriteAuthorization(std::function<void(PermissionStatus)> answer) override;
    void createPhoto(Image image, std::function<void(bool ok, std::string error)> completion) override;

    std::vector<Image> saved() const;
    int authorizationRequests() const;
    // Saves asked for while `holdSaves` is set wait for this; ends them all on the calling thread.
    void finishHeldSaves();

    PermissionStatus answer = PermissionStatus::Authorized;
    bool saveSucceeds = true;
    bool holdSaves = false;
    std::filesystem::path picturesFolder;

    std::filesystem::path folder() const override { return picturesFolder; }

  private:
    mutable std::mutex mutex_;
    std::vector<Image> saved_;
    std::vector<std::pair<Image, std::function<void(bool, std::string)>>> held_;
    int requests_ = 0;
};

class FakeShareService final : public ShareService {
  public:
    struct Performed {
        ShareActivity activity;
        Image image;
        std::string target;
    };
    void perform(ShareActivity activity, const Image& image, const std::string& target,
                 std::function<void(bool done, std::string error)> completion) override;

    std::vector<Performed> performed;
    bool succeeds = true;
};

// Records the notifications posted; a test clicks one by its index.
class FakeUserNotifications final : public UserNotifications {
  public:
    struct Posted {
        UserNotification notification;
        std::function<void()> onClick;
    };
    void post(const UserNotification& notification, std::function<void()> onClick) override;
    // Runs the click of notification `index` (at most once); false when there is none to run.
    bool click(std::size_t index);

    std::vector<Posted> posted;
};

}  // namespace platform::testing
