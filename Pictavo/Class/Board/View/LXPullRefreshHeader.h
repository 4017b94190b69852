#pragma once

// The application's pull-to-refresh header: idle ("Pull down to refresh"), pulled far enough
// ("Release to refresh") and refreshing ("Refreshing"), in white with a white spinner and without
// the last-updated time. The view reports how far the list is pulled and when it is let go; a
// release past the threshold, or beginRefreshing(), starts the refresh, which lasts until
// endRefreshing().

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

enum class LXRefreshState { idle, pulling, refreshing };

class LXPullRefreshHeader {
  public:
    // How far the list must be pulled down (points) for a release to refresh.
    static constexpr double kTriggerDistance = 54;

    // Runs when a refresh starts.
    std::function<void()> refreshingBlock;
    // Runs when what the header shows changes.
    std::function<void()> onChange;

    // The list is pulled down by `distance` points (0 or less: not pulled). Ignored while refreshing.
    void setPullDistance(double distance);
    // The user lets go: refreshes when pulled past the threshold, otherwise goes back to idle.
    void release();
    // Starts a refresh; does nothing while one runs.
    void beginRefreshing();
    void endRefreshing();

    LXRefreshState state() const { return state_; }
    bool isRefreshing() const { return state_ == LXRefreshState::refreshing; }
    // The state's text in the display language.
    std::string stateText() const;

    // {"state": "idle"|"pulling"|"refreshing", "text", "textColor", "spinnerColor",
    //  "lastUpdatedTimeHidden", "triggerDistance"}
    nlohmann::json toJson() const;

  private:
    void setState(LXRefreshState state);
    LXRefreshState state_ = LXRefreshState::idle;
};

}  // namespace pictavo
