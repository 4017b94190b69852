#pragma once

// The desktop's share activities: the clipboard, a file the user chose, and the default viewer
// (through a file under the caches folder, which viewers need).

#include <filesystem>

#include "Platform/ShareService.h"

namespace platform::qt {

class QtShareService final : public ShareService {
  public:
    explicit QtShareService(std::filesystem::path viewerFolder);
    void perform(ShareActivity activity, const Image& image, const std::string& target,
                 std::function<void(bool done, std::string error)> completion) override;

  private:
    std::filesystem::path viewerFolder_;
};

}  // namespace platform::qt
