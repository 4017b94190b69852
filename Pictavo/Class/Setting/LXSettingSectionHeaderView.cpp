#include "Pictavo/Class/Setting/LXSettingSectionHeaderView.h"

namespace pictavo {

// Each header carries the same fixed kHeight, whatever the title's length.
nlohmann::json LXSettingSectionHeaderView::headerState(const std::string& title) {
    return {{"title", title}, {"height", kHeight}};
}

}  // namespace pictavo
