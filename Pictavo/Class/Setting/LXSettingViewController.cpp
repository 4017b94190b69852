/*
 * Runs the settings tab. settingArray gives the sections and their rows, and settingTitleArray
 * gives the parallel section titles. viewState turns both into JSON through the header and cell
 * helpers. A "select" gesture passes through didSelectRow, which checks the bounds, to didSelect.
 * didSelect either pushes a screen onto the navigation stack, opens a link, copies a link or shows
 * the language sheet, and most branches also log an event.
 */
#include "Pictavo/Class/Setting/LXSettingViewController.h"

#include "Pictavo/Class/HelpCenter/LXHelpCenterViewController.h"
#include "Pictavo/Class/Setting/LXAboutUsViewController.h"
#include "Pictavo/Class/Setting/LXSettingSectionHeaderView.h"
#include "Pictavo/Class/Setting/LXSettingTableViewCell.h"
#include "Pictavo/Class/Setting/LXTermsPrivacyViewController.h"
#include "Pictavo/Managers/LXAppSettings.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Platform/Services.h"
#include "Platform/ui/GestureArguments.h"
#include "Platform/ui/NavigationStack.h"

namespace pictavo {

// This screen is the root of its tab, so it has no back button.
LXSettingViewController::LXSettingViewController() {
    showsBackButton = false;
    title = LXLocalizedString("More");
    // The order here is the on-screen order. settingTitleArray must keep the same length and
    // order, because viewState reads settingTitleArray[s] for each section s.
    settingArray = {{LXSettingRow::Email, LXSettingRow::Help},
                    {LXSettingRow::Share, LXSettingRow::RateIt, LXSettingRow::Privacy, LXSettingRow::AboutUs},
                    {LXSettingRow::Language}};
    settingTitleArray = {LXLocalizedString("Support"), LXLocalizedString("About"),
                         LXLocalizedString("General")};
    // The margin is 16 scaled by the screen: a scale of 2 gives 32, and with no device service the
    // scale is taken as 1.
    const auto device = platform::services().device;
    leadingMargin = 16 * (device ? device->screenScale() : 1.0);
}

// The store's product page, with the id taken from LXAppSettings' attribution store id. shareUrl
// and reviewUrl append their queries to it.
std::string LXSettingViewController::appStoreUrl() {
    return "https://apps.apple.com/app/id" + LXAppSettings::shared().attributionAppStoreId;
}

// Row indices restart at 0 in each section, so first and last are per card. The About section has
// four rows: Share is first (index 0) and About Us is last (3 + 1 == 4).
nlohmann::json LXSettingViewController::viewState() const {
    nlohmann::json sections = nlohmann::json::array();
    for (std::size_t s = 0; s < settingArray.size(); ++s) {
        nlohmann::json rows = nlohmann::json::array();
        for (std::size_t r = 0; r < settingArray[s].size(); ++r) {
            const auto row = settingArray[s][r];
            // Only the Language row shows a detail, the display language's org field; every other
            // row gets "".
            const std::string detail =
                row == LXSettingRow::Language ? LXDisplayManager::shareInsance().displayLanguage().org : "";
            rows.push_back(LXSettingTableViewCell::rowState(row, r, settingArray[s].size(), detail));
        }
        // A section's key is its index as text.
        sections.push_back({{"key", std::to_string(s)},
                            {"header", LXSettingSectionHeaderView::headerState(settingTitleArray[s])},
                            {"rows", std::move(rows)}});
    }
    return {{"title", title}, {"sections", std::move(sections)}, {"leadingMargin", leadingMargin}};
}

void LXSettingViewController::viewDidAppear() {
    // The stack calls this when it is built too; only an appearance the user sees counts.
    if (isVisible()) {
        LXLogEventManager::logEventWithLogName("more_page_show");
    }
}

void LXSettingViewController::didSelectRow(std::size_t section, std::size_t row) {
    // An index outside the current layout is ignored, so a stale or malformed gesture selects
    // nothing.
    if (section < settingArray.size() && row < settingArray[section].size()) {
        didSelect(settingArray[section][row]);
    }
}

void LXSettingViewController::didSelect(LXSettingRow row) {
    // When there is no navigation controller, the push branches push nothing, but they still log
    // their events.
    auto nav = navigationController();
    switch (row) {
        case LXSettingRow::Email:
            // The mail helper is kept in mail_ so that it outlives this call. A second tap
            // replaces and destroys the previous one.
            mail_ = std::make_unique<LXMail>();
            mail_->sendMailActionFromVC(shared_from_this());
            break;
        case LXSettingRow::Help:
            if (nav) {
                nav->push(std::make_shared<LXHelpCenterViewController>());
            }
            break;
        case LXSettingRow::Share: {
            // The link is copied and the tip is shown only when the platform reports the address
            // as externally openable. The click is logged either way.
            const std::string url = shareUrl();
            if (platform::isExternallyOpenable(url)) {
                // The desktop's share sheet for an address: it goes on the pasteboard.
                platform::services().pasteboard->setString(url);
                showTip(LXLocalizedString("Link copied"));
            }
            LXLogEventManager::logEventWithLogName("me_share_click");
            break;
        }
        case LXSettingRow::RateIt:
            // The review page opens with no completion handler, and the click is logged at once,
            // without waiting for the result.
            platform::services().urlOpener->open(reviewUrl(), nullptr);
            LXLogEventManager::logEventWithLogName("me_rate_click");
            break;
        case LXSettingRow::Privacy:
            if (nav) {
                nav->push(std::make_shared<LXTermsPrivacyViewController>());
            }
            LXLogEventManager::logEventWithLogName("me_privacy_click");
            break;
        case LXSettingRow::AboutUs:
            if (nav) {
                nav->push(std::make_shared<LXAboutUsViewController>());
            }
            LXLogEventManager::logEventWithLogName("me_about_click");
            break;
        case LXSettingRow::Language:
            // The click is logged as soon as the sheet is shown; the choice itself is logged later
            // by the sheet's action.
            showLanguageChooser();
            LXLogEventManager::logEventWithLogName("me_language_click");
            break;
    }
}

void LXSettingViewController::showLanguageChooser() {
    // With no window to present from, the chooser does nothing.
    const auto host = window();
    if (!host) {
        return;
    }
    auto& display = LXDisplayManager::shareInsance();
    const std::string current = display.displayLanguage().abb;
    platform::ui::Alert sheet;
    sheet.title = LXLocalizedString("Language");
    sheet.actionSheet = true;
    for (const auto& language : display.languages()) {
        // Each action keeps its own copy of the abbreviation, so the handler doesn't depend on the
        // language list still being alive when it runs. A match with the current abbreviation
        // appends two spaces and a check mark to that language's name.
        const std::string abb = language.abb;
        sheet.actions.push_back({abb == current ? language.org + "  \u2713" : language.org,
                                 platform::ui::AlertActionStyle::Default, [abb] {
                                     LXDisplayManager::shareInsance().chooseDisplayLanguage(abb);
                                     LXLogEventManager::logEventWithLogName(
                                         "me_language_choose", nlohmann::json{{"language", abb}});
                                 }});
    }
    // Cancel goes last, with an empty handler, so dismissing the sheet leaves the language
    // unchanged.
    sheet.actions.push_back({LXLocalizedString("Cancel"), platform::ui::AlertActionStyle::Cancel, {}});
    host->showAlert(std::move(sheet));
}

void LXSettingViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "select") {
        // Both indices must be present; if either is missing, the gesture is dropped and is not
        // passed to the base class.
        const auto section = platform::ui::gestureIndex(args, "section");
        const auto row = platform::ui::gestureIndex(args, "row");
        if (section && row) {
            didSelectRow(*section, *row);
        }
        return;
    }
    // Actions other than "select" go to the base controller.
    LXBaseViewController::handleGesture(action, args);
}

}  // namespace pictavo
