/*
 * Answers URL, store-review and mail calls at once with the values the test set, recording each
 * call first; a null completion is allowed.
 */
#include "Platform/testing/FakeOutsideServices.h"

namespace platform::testing {

void FakeUrlOpener::open(const std::string& url, std::function<void(bool opened)> completion) {
    const bool accepted = isExternallyOpenable(url);
    (accepted ? opened : refused).push_back(url);
    if (completion) {
        // A refused scheme always reports false, whatever `succeeds` says.
        completion(accepted && succeeds);
    }
}

void FakeStoreReview::requestReview(std::function<void(StoreReviewOutcome)> completion) {
    ++requests;
    if (completion) {
        completion(outcome);
    }
}

void FakeMailComposer::compose(MailDraft draft, std::function<void(MailComposeResult)> completion) {
    drafts.push_back(std::move(draft));
    // The draft is recorded even when sending is impossible, and the answer is then failed.
    if (completion) {
        completion(canSend ? result : MailComposeResult::failed);
    }
}

}  // namespace platform::testing
