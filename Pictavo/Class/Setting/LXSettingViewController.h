#pragma once

// The settings tab ("More"): a Support card (Email Support, Help Center), an About card (Share with
// Friends, Rate It, Terms and Privacy, About Us) and a General card (Language, showing the display
// language). "more_page_show" is logged on every appearance.

#include <memory>
#include <string>
#include <vector>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Pictavo/Class/HelpCenter/LXMail.h"
#include "Pictavo/Class/Setting/LXSettingRow.h"

namespace pictavo {

class LXSettingViewController : public LXBaseViewController {
  public:
    LXSettingViewController();

    std::string viewName() const override { return "LXSettingView"; }
    // {"title", "sections": [{"key", "header": {...}, "rows": [...]}], "leadingMargin"}
    nlohmann::json viewState() const override;
    // "select" {"section", "row"}
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    void viewDidAppear() override;

    void didSelectRow(std::size_t section, std::size_t row);
    void didSelect(LXSettingRow row);
    // The language chooser: an action sheet listing every display language in its own name (the current
    // one checked) and Cancel. Choosing one makes it the display language (LXDisplayManager), which the
    // application answers by building its screens anew in that language.
    void showLanguageChooser();

    // The store's product page of the application; with the share query for Share, the review query
    // for Rate It.
    static std::string appStoreUrl();
    static std::string shareUrl() { return appStoreUrl() + "?ct=share&mt=8"; }
    static std::string reviewUrl() { return appStoreUrl() + "?action=write-review"; }

    std::vector<std::vector<LXSettingRow>> settingArray;
    std::vector<std::string> settingTitleArray;
    double leadingMargin = 16;

  private:
    std::unique_ptr<LXMail> mail_;
};

}  // namespace pictavo
