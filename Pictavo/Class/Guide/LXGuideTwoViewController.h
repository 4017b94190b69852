#pragma once

// The second page of the onboarding guide: the privacy notice, whose "Privacy Policy" link opens
// the legal pages; Continue pushes the rating page.

#include <optional>
#include <string>

#include "Pictavo/Class/Base/LXBaseViewController.h"

namespace pictavo {

// The notice as shown: the text with every "${TT}" replaced by the policy's name, and the policy's
// first occurrence in it as the link (none when the text had no "${TT}").
struct LXPrivacyNoticeText {
    std::string text;
    std::optional<std::size_t> linkStart;  // byte offset into `text`
    std::size_t linkLength = 0;

    static LXPrivacyNoticeText make(const std::string& localizedText, const std::string& policyName);
    std::string before() const;
    std::string link() const;
    std::string after() const;
};

// Presents the legal pages on their privacy page over `from`, full screen.
void LXGuidePresentPrivacyPolicy(const std::shared_ptr<platform::ui::Screen>& from);

class LXGuideTwoViewController : public LXBaseViewController {
  public:
    LXGuideTwoViewController();
    std::string viewName() const override { return "LXGuideTwoView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;

    LXPrivacyNoticeText noticeText() const;
    // A tap on the notice's link; does nothing when the text has none.
    void privacyPolicyTapped();
    void continueTapped();
};

}  // namespace pictavo
