/*
 * Keeps the tab screens and their bar items, tracks the selected index, runs lifecycle hooks
 * around a switch, and writes both into a "tabs" snapshot node. setScreens comes first: it parents
 * the tabs, resets the selection to 0 and loads the first tab. select and setSelectedIndex then
 * switch among the tabs, and only select reports the switch to the selection handler.
 */
#include "Platform/ui/TabContainer.h"

#include "Platform/ui/GestureArguments.h"

namespace platform::ui {

void TabContainer::setScreens(std::vector<std::shared_ptr<Screen>> screens, std::vector<TabItem> items) {
    tabs_ = std::move(screens);
    items_ = std::move(items);
    // Extra items are dropped and missing ones become default TabItems, so snapshot can read
    // items_[i] for every tab.
    items_.resize(tabs_.size());
    for (const auto& s : tabs_) {
        s->setParent(shared_from_this());
    }
    selected_ = 0;
    if (!tabs_.empty()) {
        // The first tab is only loaded here; it gets no appear hooks.
        tabs_[0]->loadViewIfNeeded();
    }
    setNeedsDisplay();
}

std::shared_ptr<Screen> TabContainer::selectedScreen() const {
    return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void TabContainer::select(std::size_t index) {
    // Out-of-range indices are ignored and never reach the handler.
    if (index >= tabs_.size()) {
        return;
    }
    setSelectedIndex(index);
    if (onSelect_) {
        onSelect_(index);
    }
}

void TabContainer::setSelectedIndex(std::size_t index) {
    if (index >= tabs_.size()) {
        return;
    }
    // Reselecting the current tab runs no hooks. Otherwise the order is: old tab will disappear,
    // new tab loads and will appear, redraw, old tab did disappear, new tab did appear.
    if (index != selected_) {
        auto previous = selectedScreen();
        previous->viewWillDisappear();
        selected_ = index;
        tabs_[index]->loadViewIfNeeded();
        tabs_[index]->viewWillAppear();
        setNeedsDisplay();
        previous->viewDidDisappear();
        tabs_[index]->viewDidAppear();
    }
}

void TabContainer::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "select") {
        // When gestureIndex yields no value for "index", the gesture is dropped.
        if (const auto index = gestureIndex(args, "index")) {
            select(*index);
        }
    }
}

nlohmann::json TabContainer::snapshot(SnapshotDetail detail) const {
    auto node = baseSnapshot("tabs", detail);
    node["selectedIndex"] = selected_;
    node["appearance"] = {{"height", appearance.height},
                          {"backgroundColor", appearance.backgroundColor},
                          {"tintColor", appearance.tintColor},
                          {"selectedTitleColor", appearance.selectedTitleColor},
                          {"unselectedTitleColor", appearance.unselectedTitleColor},
                          {"unselectedItemTintColor", appearance.unselectedItemTintColor}};
    auto tabs = nlohmann::json::array();
    // One entry per tab, each carrying its item fields and the tab screen's own snapshot.
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const auto& item = items_[i];
        tabs.push_back({{"title", item.title},
                        {"image", item.image},
                        {"selectedImage", item.selectedImage},
                        {"imageInset", item.imageInset},
                        {"screen", tabs_[i]->snapshot(detail)}});
    }
    node["tabs"] = std::move(tabs);
    return node;
}

}  // namespace platform::ui
