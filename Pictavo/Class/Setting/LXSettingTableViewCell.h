#pragma once

// How one settings row shows: its icon, its title and the trailing arrow; the first and last rows of
// a section round the card's outer corners (16 points).

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Class/Setting/LXSettingRow.h"

namespace pictavo {

class LXSettingTableViewCell {
  public:
    static constexpr double kCornerRadius = 16;
    static constexpr const char* kArrowImage = "ic_setting_arrow_cell";

    // {"key", "row", "icon", "title", "detail", "arrow", "first", "last"}; `detail` is the row's current
    // value shown before the arrow (the Language row's language), "" for the others.
    static nlohmann::json rowState(LXSettingRow row, std::size_t index, std::size_t count,
                                   const std::string& detail = "");
};

}  // namespace pictavo
