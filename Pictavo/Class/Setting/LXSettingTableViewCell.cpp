/*
 * Builds the JSON state of one settings row. LXSettingViewController calls it once per row,
 * passing the row's position in its section so the first and last cards can round their outer
 * corners.
 */
#include "Pictavo/Class/Setting/LXSettingTableViewCell.h"

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

// The key is the enumerator's number as text, so Language gives "6". A section of one row, such as
// General, is both first and last.
nlohmann::json LXSettingTableViewCell::rowState(LXSettingRow row, std::size_t index, std::size_t count,
                                                const std::string& detail) {
    return {{"key", std::to_string(static_cast<int>(row))},
            {"row", static_cast<int>(row)},
            {"icon", LXSettingRowIcon(row)},
            {"title", LXLocalizedString(LXSettingRowTitle(row))},
            {"detail", detail},
            {"arrow", kArrowImage},
            {"first", index == 0},
            {"last", index + 1 == count}};
}

}  // namespace pictavo
