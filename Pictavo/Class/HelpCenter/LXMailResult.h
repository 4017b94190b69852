#pragma once

// What the support mail composer ended with, posted as "LXMailSendResultNotification".

#include <memory>

#include "Platform/MailComposer.h"
#include "Platform/ui/Screen.h"

namespace pictavo {

inline constexpr const char* kLXMailSendResultNotification = "LXMailSendResultNotification";

enum class LXMailComposeResult { Cancelled, Saved, Sent, Failed };

struct LXMailResult {
    std::weak_ptr<platform::ui::Screen> vc;
    LXMailComposeResult result = LXMailComposeResult::Failed;
};

LXMailComposeResult LXMailComposeResultFrom(platform::MailComposeResult result);
// "cancelled", "saved", "sent", "failed"
const char* LXMailComposeResultName(LXMailComposeResult result);

}  // namespace pictavo
