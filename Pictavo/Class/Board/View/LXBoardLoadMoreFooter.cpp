/*
 * Tracks the load-more footer's hidden and loading flags and calls onChange only when one of them
 * actually changes. toJson reads the flags back together with the matching text.
 */
#include "Pictavo/Class/Board/View/LXBoardLoadMoreFooter.h"

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

void LXBoardLoadMoreFooter::beginRefreshing() {
    if (hidden_ || refreshing_) {
        return;
    }
    // Set before refreshingBlock runs, so any trigger during the load, even one from the block
    // itself, returns early.
    refreshing_ = true;
    changed();
    if (refreshingBlock) {
        refreshingBlock();
    }
}

void LXBoardLoadMoreFooter::endRefreshing() {
    if (refreshing_) {
        refreshing_ = false;
        changed();
    }
}

void LXBoardLoadMoreFooter::setHidden(bool hidden) {
    if (hidden_ != hidden) {
        hidden_ = hidden;
        changed();
    }
}

void LXBoardLoadMoreFooter::changed() {
    if (onChange) {
        onChange();
    }
}

std::string LXBoardLoadMoreFooter::stateText() const {
    return LXLocalizedString(refreshing_ ? "Loading more ..." : "Click or drag up to load more");
}

nlohmann::json LXBoardLoadMoreFooter::toJson() const {
    return {{"hidden", hidden_}, {"refreshing", refreshing_}, {"text", stateText()}, {"height", kHeight}};
}

}  // namespace pictavo
