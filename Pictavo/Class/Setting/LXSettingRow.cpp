/*
 * Maps each settings row to the English title and the icon image name that the settings cells
 * show. The two functions are independent and hold no state. Help has no return inside either
 * switch: it falls through to the line after it, so any value without a case of its own also gets
 * Help's title and icon.
 */
#include "Pictavo/Class/Setting/LXSettingRow.h"

namespace pictavo {

// The titles are English keys; the cell passes them through LXLocalizedString when it builds its
// state.
const char* LXSettingRowTitle(LXSettingRow row) {
    switch (row) {
        case LXSettingRow::Email:
            return "Email Support";
        case LXSettingRow::RateIt:
            return "Rate It";
        case LXSettingRow::Share:
            return "Share with Friends";
        case LXSettingRow::Privacy:
            return "Terms and Privacy";
        case LXSettingRow::AboutUs:
            return "About Us";
        case LXSettingRow::Language:
            return "Language";
        case LXSettingRow::Help:
            break;
    }
    return "Help Center";
}

// Icon names follow the pattern ic_setting_ plus the row, and the About Us row uses
// ic_setting_about.
const char* LXSettingRowIcon(LXSettingRow row) {
    switch (row) {
        case LXSettingRow::Email:
            return "ic_setting_email";
        case LXSettingRow::RateIt:
            return "ic_setting_rate_it";
        case LXSettingRow::Share:
            return "ic_setting_share";
        case LXSettingRow::Privacy:
            return "ic_setting_privacy";
        case LXSettingRow::AboutUs:
            return "ic_setting_about";
        case LXSettingRow::Language:
            return "ic_setting_language";
        case LXSettingRow::Help:
            break;
    }
    return "ic_setting_help";
}

}  // namespace pictavo
