/*
 * Translates the platform's compose outcome into the app's own result, and names each result for
 * the notification payload. Sent and cancelled map directly; failed and any unexpected value
 * become Failed, so LXMailComposeResultFrom never yields Saved.
 */
#include "Pictavo/Class/HelpCenter/LXMailResult.h"

namespace pictavo {

LXMailComposeResult LXMailComposeResultFrom(platform::MailComposeResult result) {
    switch (result) {
        case platform::MailComposeResult::sent:
            return LXMailComposeResult::Sent;
        case platform::MailComposeResult::cancelled:
            return LXMailComposeResult::Cancelled;
        case platform::MailComposeResult::failed:
            break;
    }
    return LXMailComposeResult::Failed;
}

const char* LXMailComposeResultName(LXMailComposeResult result) {
    switch (result) {
        case LXMailComposeResult::Cancelled:
            return "cancelled";
        case LXMailComposeResult::Saved:
            return "saved";
        case LXMailComposeResult::Sent:
            return "sent";
        case LXMailComposeResult::Failed:
            // Failed, and any value outside the enum, falls through to "failed".
            break;
    }
    return "failed";
}

}  // namespace pictavo
