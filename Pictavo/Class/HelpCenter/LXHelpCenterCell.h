#pragma once

// How one help-center row shows: its title, its answer while unfolded, and the trailing icon
// ("ic_help_center_push" for a row without an answer, "ic_help_center_fold" otherwise).

#include <nlohmann/json.hpp>

#include "Pictavo/Class/HelpCenter/LXHelpCenterModel.h"

namespace pictavo {

class LXHelpCenterCell {
  public:
    // {"key", "title", "desc" (empty while folded), "open", "icon", "type"}
    static nlohmann::json rowState(const LXHelpCenterModel& model, std::size_t index);
};

}  // namespace pictavo
