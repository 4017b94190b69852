#pragma once

// The Board's load-more footer: an automatic footer under the last tile that starts loading the
// next page when the list is scrolled to it (or when it is clicked), showing "Loading more ..."
// until endRefreshing(). Hidden, it does nothing.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

class LXBoardLoadMoreFooter {
  public:
    static constexpr double kHeight = 44;

    std::function<void()> refreshingBlock;
    std::function<void()> onChange;

    // The footer came into view or was clicked: starts loading unless hidden or already loading.
    void beginRefreshing();
    void endRefreshing();
    void setHidden(bool hidden);

    bool isHidden() const { return hidden_; }
    bool isRefreshing() const { return refreshing_; }
    std::string stateText() const;

    // {"hidden", "refreshing", "text", "height"}
    nlohmann::json toJson() const;

  private:
    void changed();
    bool hidden_ = true;
    bool refreshing_ = false;
};

}  // namespace pictavo
