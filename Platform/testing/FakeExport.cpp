#include "Platform/testing/FakeExport.h"

namespace platform::testing {

void FakePhotoLibrary::requestReadWriteAuthorization(std::function<void(PermissionStatus)> answerWith) {
    PermissionStatus status;
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        status = answer;
    }
    answerWith(status);
}

void FakePhotoLibrary::createPhoto(Image image, std::function<void(bool, std::string)> completion) {
    bool ok;
    {
        std::lock_guard lock(mutex_);
        ok = saveSucceeds;
        if (ok) {
            saved_.push_back(std::move(image));
        }
    }
    completion(ok, ok ? "" : "refused by the test");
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

}  // namespace platform::testing
