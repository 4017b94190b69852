#pragma once

// Stand-ins for the export services: a photo library that keeps what it is given in memory and a
// share service that records the activities it ran. Both answer at once, on the calling thread.

#include <mutex>
#include <string>
#include <vector>

#include "Platform/PhotoLibrary.h"
#include "Platform/ShareService.h"

namespace platform::testing {

class FakePhotoLibrary final : public PhotoLibrary {
  public:
    void requestReadWriteAuthorization(std::function<void(PermissionStatus)> answer) override;
    void createPhoto(Image image, std::function<void(bool ok, std::string error)> completion) override;

    std::vector<Image> saved() const;
    int authorizationRequests() const;

    PermissionStatus answer = PermissionStatus::Authorized;
    bool saveSucceeds = true;

  private:
    mutable std::mutex mutex_;
    std::vector<Image> saved_;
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

}  // namespace platform::testing
