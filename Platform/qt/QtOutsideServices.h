#pragma once

// The outside services a toolkit provides on the desktop: addresses open through the desktop's
// handlers (QDesktopServices), the pasteboard is the system clipboard.

#include <memory>

#include "Platform/Pasteboard.h"
#include "Platform/RunTime.h"
#include "Platform/UrlOpener.h"

namespace platform::qt {

class QtUrlOpener final : public UrlOpener {
  public:
    explicit QtUrlOpener(std::shared_ptr<MainQueue> mainQueue);
    void open(const std::string& url, std::function<void(bool opened)> completion) override;

  private:
    std::shared_ptr<MainQueue> mainQueue_;
};

class QtPasteboard final : public Pasteboard {
  public:
    std::optional<std::string> string() const override;
    void setString(const std::string& text) override;
};

}  // namespace platform::qt
