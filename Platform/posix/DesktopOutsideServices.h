#pragma once

// The outside services of a desktop without a toolkit: addresses open through xdg-open, the mail
// composer is the user's mail program (xdg-mime's handler of mailto: addresses), the pasteboard is
// kept in memory, and the store-review request is only recorded (the desktop has no store prompt;
// it reports the prompt as shown).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/MailComposer.h"
#include "Platform/Pasteboard.h"
#include "Platform/RunTime.h"
#include "Platform/StoreReview.h"
#include "Platform/UrlOpener.h"

namespace platform::posix {

// Runs `xdg-open <url>` off the main queue; opened when it exits with status 0.
class XdgUrlOpener final : public UrlOpener {
  public:
    explicit XdgUrlOpener(std::shared_ptr<MainQueue> mainQueue);
    void open(const std::string& url, std::function<void(bool opened)> completion) override;

  private:
    std::shared_ptr<MainQueue> mainQueue_;
};

class MemoryPasteboard final : public Pasteboard {
  public:
    std::optional<std::string> string() const override;
    void setString(const std::string& text) override;

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
};

// Hands the draft to the user's mail program as a mailto: address. The desktop cannot see whether
// the user then sends it: handing it over reports sent, a refusal failed.
class DesktopMailComposer final : public MailComposer {
  public:
    // `mailHandler` names the program that opens mailto: addresses ("" for none); by default the
    // answer of `xdg-mime query default x-scheme-handler/mailto`. Asked once, on first use.
    DesktopMailComposer(std::shared_ptr<UrlOpener> opener, std::function<std::string()> mailHandler = {});

    bool canSendMail() const override;
    void compose(MailDraft draft, std::function<void(MailComposeResult)> completion) override;

    static std::string xdgMailHandler();

  private:
    std::shared_ptr<UrlOpener> opener_;
    std::function<std::string()> mailHandler_;
    mutable std::optional<bool> canSend_;
};

// Records each request with a console line and reports the prompt as shown.
class DesktopStoreReview final : public StoreReview {
  public:
    explicit DesktopStoreReview(std::shared_ptr<MainQueue> mainQueue);
    void requestReview(std::function<void(StoreReviewOutcome)> completion) override;
    int requests() const { return requests_; }

  private:
    std::shared_ptr<MainQueue> mainQueue_;
    int requests_ = 0;
};

}  // namespace platform::posix
