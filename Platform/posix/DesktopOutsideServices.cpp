/*
 * Provides a desktop's outside services by way of helper programs and memory. The URL opener runs
 * xdg-open on a detached thread. The mail composer asks xdg-mime for a mailto handler and then
 * hands a mailto address to the opener. The pasteboard keeps text under a mutex, and store review
 * only counts and prints its requests. The opener's and store review's completions are posted to
 * the main queue; the composer's early failure completion runs on the caller's thread.
 */
#include "Platform/posix/DesktopOutsideServices.h"

#include <thread>

#include "Platform/Console.h"
#include "Platform/posix/Subprocess.h"

namespace platform::posix {

namespace {

// Returns a copy; an answer of only whitespace, such as "\n", counts as no handler.
std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

// ---- XdgUrlOpener ----

XdgUrlOpener::XdgUrlOpener(std::shared_ptr<MainQueue> mainQueue) : mainQueue_(std::move(mainQueue)) {}

void XdgUrlOpener::open(const std::string& url, std::function<void(bool opened)> completion) {
    // A refused address is reported as false through the main queue, and no program is run.
    if (!isExternallyOpenable(url)) {
        print("Not opened outside the application: " + url);
        if (completion) {
            mainQueue_->async([completion] { completion(false); });
        }
        return;
    }
    // xdg-open may wait for the program it starts; it gets a thread of its own.
    std::thread([url, completion = std::move(completion), main = mainQueue_] {
        // Any exit status other than 0 counts as not opened.
        const bool opened = runProgram({"xdg-open", url}).exitStatus == 0;
        if (completion) {
            main->async([completion, opened] { completion(opened); });
        }
    }).detach();
}

// ---- MemoryPasteboard ----

std::optional<std::string> MemoryPasteboard::string() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void MemoryPasteboard::setString(const std::string& text) {
    std::lock_guard lock(mutex_);
    text_ = text;
}

// ---- DesktopMailComposer ----

DesktopMailComposer::DesktopMailComposer(std::shared_ptr<UrlOpener> opener,
                                         std::function<std::string()> mailHandler)
    : opener_(std::move(opener)), mailHandler_(mailHandler ? std::move(mailHandler) : xdgMailHandler) {}

std::string DesktopMailComposer::xdgMailHandler() {
    return runProgram({"xdg-mime", "query", "default", "x-scheme-handler/mailto"}).output;
}

// The answer is cached on first use, which the mutable optional allows in a const method. With a
// null opener, the handler is never asked.
bool DesktopMailComposer::canSendMail() const {
    if (!canSend_) {
        canSend_ = opener_ != nullptr && !trimmed(mailHandler_()).empty();
    }
    return *canSend_;
}

void DesktopMailComposer::compose(MailDraft draft, std::function<void(MailComposeResult)> completion) {
    // This failure completion runs synchronously, not through a queue.
    if (!canSendMail()) {
        if (completion) {
            completion(MailComposeResult::failed);
        }
        return;
    }
    // The result depends only on whether the opener handed the address on: true reports sent,
    // false reports failed.
    opener_->open(mailtoUrl(draft), [completion = std::move(completion)](bool opened) {
        if (completion) {
            completion(opened ? MailComposeResult::sent : MailComposeResult::failed);
        }
    });
}

// ---- DesktopStoreReview ----

DesktopStoreReview::DesktopStoreReview(std::shared_ptr<MainQueue> mainQueue)
    : mainQueue_(std::move(mainQueue)) {}

void DesktopStoreReview::requestReview(std::function<void(StoreReviewOutcome)> completion) {
    // Counted for requests() on every call, whether or not a completion is given.
    ++requests_;
    print("Store review requested (the desktop shows no store prompt)");
    if (completion) {
        mainQueue_->async([completion] { completion(StoreReviewOutcome::shown); });
    }
}

}  // namespace platform::posix
