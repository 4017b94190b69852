/*
 * Builds the privacy notice page. LXPrivacyNoticeText::make fills the localized notice with the
 * localized policy name and finds the link span, and viewState splits the text into before, link
 * and after. A "privacy" gesture presents the legal pages through LXGuidePresentPrivacyPolicy, but
 * only when the notice has a link. "continue" pushes the rating page and logs
 * "newuser_privacy_continue". noticeText rebuilds the notice on every call, so it always follows
 * the current localization.
 */
#include "Pictavo/Class/Guide/LXGuideTwoViewController.h"

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Guide/LXGuideRatingViewController.h"
#include "Pictavo/Class/Setting/LXTermsPrivacyViewController.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Platform/Console.h"

namespace pictavo {

namespace {

// The English text is also the localization key; its ${TT} marks where the policy name goes.
constexpr const char* kNotice =
    "Your privacy is our concern. We intend to provide transparency and ensure user privacy. Please learn "
    "more about how we process the data that can be obtained about you and your device. By continuing you "
    "confirm that your acknowledge and accept our ${TT}.";
constexpr const char* kPlaceholder = "${TT}";

}  // namespace

LXPrivacyNoticeText LXPrivacyNoticeText::make(const std::string& localizedText,
                                              const std::string& policyName) {
    LXPrivacyNoticeText notice;
    const std::string placeholder = kPlaceholder;
    bool replaced = false;
    // Scans left to right: each pass appends the text up to the next placeholder plus the name,
    // and the last pass appends the rest. Example: "a ${TT} b" with name "PP" gives "a PP b", with
    // the link at byte 2 and length 2.
    std::size_t from = 0;
    while (true) {
        const auto at = localizedText.find(placeholder, from);
        if (at == std::string::npos) {
            notice.text += localizedText.substr(from);
            break;
        }
        notice.text += localizedText.substr(from, at - from) + policyName;
        // Resuming after the placeholder means a name that itself contains "${TT}" is not expanded
        // again.
        from = at + placeholder.size();
        replaced = true;
    }
    // There is no link when the text had no placeholder, or when the name is empty, because
    // finding an empty string would match at offset 0.
    if (replaced && !policyName.empty()) {
        // The first occurrence of the name in the result, which may come before the placeholder's.
        notice.linkStart = notice.text.find(policyName);
        notice.linkLength = policyName.size();
    }
    return notice;
}

std::string LXPrivacyNoticeText::before() const {
    // Without a link, the whole text counts as the part before it, and link and after are empty.
    return linkStart ? text.substr(0, *linkStart) : text;
}

std::string LXPrivacyNoticeText::link() const {
    return linkStart ? text.substr(*linkStart, linkLength) : std::string();
}

std::string LXPrivacyNoticeText::after() const {
    return linkStart ? text.substr(*linkStart + linkLength) : std::string();
}

void LXGuidePresentPrivacyPolicy(const std::shared_ptr<platform::ui::Screen>& from) {
    // A null screen has nothing to present over, so nothing happens.
    if (!from) {
        return;
    }
    auto legal = std::make_shared<LXTermsPrivacyViewController>();
    legal->isPresentStyle = true;  // full screen, closed with its close button
    legal->selectIndex = 0;        // the privacy page
    from->present(LXBaseNavigationController::withRoot(legal));
}

LXGuideTwoViewController::LXGuideTwoViewController() {
    showsBackButton = false;
}

LXPrivacyNoticeText LXGuideTwoViewController::noticeText() const {
    return LXPrivacyNoticeText::make(LXLocalizedString(kNotice), LXLocalizedString("Privacy Policy"));
}

nlohmann::json LXGuideTwoViewController::viewState() const {
    const auto notice = noticeText();
    return {{"background", "guide_step_2"},  {"title", LXLocalizedString("Privacy Notice")},
            {"textBefore", notice.before()}, {"linkText", notice.link()},
            {"textAfter", notice.after()},   {"continueTitle", LXLocalizedString("Continue")}};
}

void LXGuideTwoViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "privacy") {
        privacyPolicyTapped();
        return;
    }
    if (action == "continue") {
        continueTapped();
        return;
    }
    LXBaseViewController::handleGesture(action, args);
}

void LXGuideTwoViewController::privacyPolicyTapped() {
    // The notice is rebuilt just to check for a link, so a localization without ${TT} makes the
    // tap a no-op.
    if (!noticeText().linkStart) {
        return;
    }
    LXGuidePresentPrivacyPolicy(shared_from_this());
}

void LXGuideTwoViewController::continueTapped() {
    // The push needs an LXBaseNavigationController, but the event is logged either way.
    if (auto navigation = std::dynamic_pointer_cast<LXBaseNavigationController>(navigationController())) {
        navigation->pushViewController(std::make_shared<LXGuideRatingViewController>());
    }
    LXLogEventManager::logEventWithLogName("newuser_privacy_continue");
}

}  // namespace pictavo
