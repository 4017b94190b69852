/*
 * Holds the tag bar's tags and its selected tag, rebuilding one LXDesignTagCell per tag on each
 * change and then calling onReload. A tap selects a tag, reports its index to onSelect, rebuilds
 * the cells and logs the tag's name. Selection is matched by tag id, not by position.
 */
#include "Pictavo/Class/Design/View/LXDesignTagView.h"

#include "Pictavo/Managers/LXLogEventManager.h"

namespace pictavo {

void LXDesignTagView::setTags(std::vector<LXTagModel> tags, const std::optional<LXTagModel>& selected) {
    tags_ = std::move(tags);
    // When the selected id is unchanged, the held selection is kept rather than replaced by the
    // passed copy; a different id or nullopt replaces it.
    const bool sameTag = selectedTag_ && selected && selectedTag_->tagID == selected->tagID;
    if (!sameTag) {
        selectedTag_ = selected;
    }
    reloadData();
}

void LXDesignTagView::didSelectItem(std::size_t index) {
    if (index >= tags_.size()) {
        return;
    }
    selectedTag_ = tags_[index];
    // The name is copied before onSelect runs, so the log uses the tapped tag even if the callback
    // changes the selection.
    const auto tagName = selectedTag_->tagName;
    if (onSelect) {
        onSelect(index);
    }
    reloadData();
    LXLogEventManager::logEventWithLogName("home_selectRoom_click", {{"value", tagName}});
}

void LXDesignTagView::reloadData() {
    // Cells are rebuilt from scratch, so their count always equals the tag count, and every tag
    // carrying the selected id shows as selected.
    cells_.assign(tags_.size(), LXDesignTagCell{});
    for (std::size_t i = 0; i < tags_.size(); ++i) {
        cells_[i].configure(tags_[i], selectedTag_ && selectedTag_->tagID == tags_[i].tagID);
    }
    ++reloadCount_;
    if (onReload) {
        onReload();
    }
}

nlohmann::json LXDesignTagView::toJson() const {
    auto cells = nlohmann::json::array();
    for (const auto& cell : cells_) {
        cells.push_back(cell.toJson());
    }
    return {{"cells", std::move(cells)}, {"height", kHeight}, {"contentInset", kContentInset}};
}

}  // namespace pictavo
