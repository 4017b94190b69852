#pragma once

// The rows of the settings screen, in declaration order.

#include <string>

namespace pictavo {

enum class LXSettingRow {
    Email = 0,
    RateIt = 1,
    Share = 2,
    Privacy = 3,
    AboutUs = 4,
    Help = 5,
    Language = 6
};

// The row's English title (looked up in the display language when shown).
const char* LXSettingRowTitle(LXSettingRow row);
// The row's icon image name.
const char* LXSettingRowIcon(LXSettingRow row);

}  // namespace pictavo
