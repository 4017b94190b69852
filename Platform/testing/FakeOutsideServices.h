#pragma once

// Stand-ins for the services that leave the application: they record every call and answer at
// once, on the calling thread, with what the test set.

#include <optional>
#include <string>
#include <vector>

#include "Platform/MailComposer.h"
#include "Platform/Pasteboard.h"
#include "Platform/StoreReview.h"
#include "Platform/UrlOpener.h"

namespace platform::testing {

// Opens nothing; records the addresses asked for. A scheme the platform refuses is refused here too.
class FakeUrlOpener final : public UrlOpener {
  public:
    void open(const std::string& url, std::function<void(bool opened)> completion) override;

    std::vector<std::string> opened;   // accepted addresses, in order
    std::vector<std::string> refused;  // addresses with a refused scheme
    bool succeeds = true;              // what an accepted address reports
};

class FakePasteboard final : public Pasteboard {
  public:
    std::optional<std::string> string() const override { return text; }
    void setString(const std::string& value) override {
        text = value;
        writes.push_back(value);
    }

    std::optional<std::string> text;
    std::vector<std::string> writes;
};

class FakeStoreReview final : public StoreReview {
  public:
    void requestReview(std::function<void(StoreReviewOutcome)> completion) override;

    int requests = 0;
    StoreReviewOutcome outcome = StoreReviewOutcome::shown;
};

class FakeMailComposer final : public MailComposer {
  public:
    bool canSendMail() const override { return canSend; }
    void compose(MailDraft draft, std::function<void(MailComposeResult)> completion) override;

    bool canSend = true;
    MailComposeResult result = MailComposeResult::sent;
    std::vector<MailDraft> drafts;
};

}  // namespace platform::testing
