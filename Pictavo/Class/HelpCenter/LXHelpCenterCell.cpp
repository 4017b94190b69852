/*
 * Turns one help model into a row. The answer is sent, and "open" is true, only when the row is
 * unfolded and has an answer. The index string is the row's list key.
 */
#include "Pictavo/Class/HelpCenter/LXHelpCenterCell.h"

namespace pictavo {

nlohmann::json LXHelpCenterCell::rowState(const LXHelpCenterModel& model, std::size_t index) {
    const bool open = !model.isFold && !model.desc.empty();
    return {{"key", std::to_string(index)},
            {"title", model.title},
            {"desc", open ? model.desc : ""},
            {"open", open},
            {"type", model.type},
            {"icon", model.desc.empty() ? "ic_help_center_push" : "ic_help_center_fold"}};
}

}  // namespace pictavo
