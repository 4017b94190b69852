#pragma once

// The home tag bar: one cell per tag, the cell of the selected tag (matched by tag id) drawn
// selected. A tap selects the tag, tells the home screen, reloads and logs "home_selectRoom_click".

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "Pictavo/Class/Design/Model/LXTagModel.h"
#include "Pictavo/Class/Design/View/LXDesignTagCell.h"

namespace pictavo {

class LXDesignTagView {
  public:
    static constexpr double kHeight = 47;
    static constexpr double kContentInset = 16;

    // Hands the bar its tags and selected tag: a selected tag with the same id as the current one
    // keeps the current selection, any other replaces it. Then reloads.
    void setTags(std::vector<LXTagModel> tags, const std::optional<LXTagModel>& selected);

    // The user taps cell `index`; out-of-range taps do nothing.
    void didSelectItem(std::size_t index);

    const std::vector<LXTagModel>& tags() const { return tags_; }
    const std::optional<LXTagModel>& selectedTag() const { return selectedTag_; }
    const std::vector<LXDesignTagCell>& cells() const { return cells_; }
    // How many times the bar has reloaded.
    int reloadCount() const { return reloadCount_; }

    // {"cells": [...], "height", "contentInset"}
    nlohmann::json toJson() const;

    // The home screen selects the tapped index.
    std::function<void(std::size_t index)> onSelect;
    // The bar's look changed (the owner republishes its view state).
    std::function<void()> onReload;

  private:
    void reloadData();

    std::vector<LXTagModel> tags_;
    std::optional<LXTagModel> selectedTag_;
    std::vector<LXDesignTagCell> cells_;
    int reloadCount_ = 0;
};

}  // namespace pictavo
