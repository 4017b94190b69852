/*
 * Builds a draft's "mailto:" address from its recipients, subject and body, normalising line
 * breaks and percent-encoding each piece; it also names compose results for logs.
 */
#include "Platform/MailComposer.h"

#include "Platform/UrlLoading.h"

namespace platform {

namespace {

// Line breaks as CR LF, whichever form the text uses.
std::string withCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // A lone CR, a lone LF and a CR LF pair each become one CR LF, so "a\rb\nc\r\n" gives
    // "a\r\nb\r\nc\r\n".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// An address keeps its '@'; everything outside the unreserved set is escaped.
std::string encodeAddress(const std::string& address) {
    std::string out;
    std::size_t start = 0;
    // Each '@' is kept literal and only the pieces between them are encoded, so an address with
    // more than one '@' keeps all of them.
    for (std::size_t at = address.find('@'); at != std::string::npos; at = address.find('@', start)) {
        out += percentEncode(address.substr(start, at - start)) + "@";
        start = at + 1;
    }
    return out + percentEncode(address.substr(start));
}

}  // namespace

std::string mailtoUrl(const MailDraft& draft) {
    std::string url = "mailto:";
    for (std::size_t i = 0; i < draft.recipients.size(); ++i) {
        url += (i == 0 ? "" : ",") + encodeAddress(draft.recipients[i]);
    }
    // The first query field opens with '?' and a later one with '&'; a body without a subject
    // therefore still starts with '?'.
    char separator = '?';
    if (!draft.subject.empty()) {
        url += separator + std::string("subject=") + percentEncode(withCrLf(draft.subject));
        separator = '&';
    }
    if (!draft.body.empty()) {
        url += separator + std::string("body=") + percentEncode(withCrLf(draft.body));
    }
    return url;
}

const char* mailComposeResultName(MailComposeResult result) {
    switch (result) {
        case MailComposeResult::sent:
            return "sent";
        case MailComposeResult::cancelled:
            return "cancelled";
        case MailComposeResult::failed:
            return "failed";
    }
    // Reached only for a value outside the enumerators.
    return "failed";
}

}  // namespace platform
