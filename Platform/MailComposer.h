#pragma once

// Writing a mail to the makers (feedback): whether this machine can send mail at all, and a
// composer prefilled with recipients, subject and body whose outcome the caller hears.

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct MailDraft {
    std::vector<std::string> recipients;
    std::string subject;
    std::string body;
};

enum class MailComposeResult { sent, cancelled, failed };

class MailComposer {
  public:
    virtual ~MailComposer() = default;
    // Whether a composer can be shown (a mail account or mail program is set up). Main queue.
    virtual bool canSendMail() const = 0;
    // Shows the composer with `draft`. Called on the main queue after canSendMail() said yes;
    // `completion` runs once on the main queue with what the user did (failed when the composer
    // could not be shown).
    virtual void compose(MailDraft draft, std::function<void(MailComposeResult)> completion) = 0;
};

// The "mailto:" address of a draft: recipients joined by commas, then "subject" and "body" query
// fields, every part percent-encoded as UTF-8 (spaces as %20, line breaks as %0D%0A, and '&', '?',
// '=', '#', '%', ',' escaped so they cannot end a field early).
std::string mailtoUrl(const MailDraft& draft);

// The name of a result in logs and view state: "sent", "cancelled", "failed".
const char* mailComposeResultName(MailComposeResult result);

}  // namespace platform
