/*
 * Runs the pull-to-refresh header as a three-state machine. Pull reports move it between idle and
 * pulling. A release while pulling, or a direct call, enters refreshing and runs refreshingBlock.
 * endRefreshing returns it to idle. Every change goes through setState, which calls onChange only
 * on a real change.
 */
#include "Pictavo/Class/Board/View/LXPullRefreshHeader.h"

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

void LXPullRefreshHeader::setPullDistance(double distance) {
    if (isRefreshing()) {
        return;
    }
    // With the 54-point threshold, a 60-point pull shows "Release to refresh", and easing back to
    // 40 points returns to idle.
    setState(distance >= kTriggerDistance ? LXRefreshState::pulling : LXRefreshState::idle);
}

void LXPullRefreshHeader::release() {
    if (state_ == LXRefreshState::pulling) {
        beginRefreshing();
    }
}

void LXPullRefreshHeader::beginRefreshing() {
    if (isRefreshing()) {
        return;
    }
    setState(LXRefreshState::refreshing);
    if (refreshingBlock) {
        refreshingBlock();
    }
}

void LXPullRefreshHeader::endRefreshing() {
    setState(LXRefreshState::idle);
}

void LXPullRefreshHeader::setState(LXRefreshState state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    if (onChange) {
        onChange();
    }
}

std::string LXPullRefreshHeader::stateText() const {
    switch (state_) {
        case LXRefreshState::idle:
            return LXLocalizedString("Pull down to refresh");
        case LXRefreshState::pulling:
            return LXLocalizedString("Release to refresh");
        case LXRefreshState::refreshing:
            return LXLocalizedString("Refreshing");
    }
    return {};
}

nlohmann::json LXPullRefreshHeader::toJson() const {
    // Indexed by the enum's value, so these names must follow its declaration order.
    static constexpr const char* kNames[] = {"idle", "pulling", "refreshing"};
    return {{"state", kNames[static_cast<int>(state_)]},
            {"text", stateText()},
            {"textColor", "#FFFFFF"},
            {"spinnerColor", "#FFFFFF"},
            {"lastUpdatedTimeHidden", true},
            {"triggerDistance", kTriggerDistance}};
}

}  // namespace pictavo
