#pragma once

#include <functional>

#include "Platform/ui/Screen.h"

namespace platform::ui {

struct TabItem {
    std::string title;
    std::string image;
    std::string selectedImage;
    double imageInset = 0;  // on all four sides
};

struct TabBarAppearance {
    double height = 49;
    std::string backgroundColor = "#000000";
    std::string tintColor = "#FFFFFF";
    std::string selectedTitleColor = "#FFFFFF";
    std::string unselectedTitleColor = "#A1A1A1";
    std::string unselectedItemTintColor = "#A1A1A1";
};

// The three-tab container reporting the selected index.
class TabContainer : public Screen {
  public:
    void setScreens(std::vector<std::shared_ptr<Screen>> screens, std::vector<TabItem> items);
    const std::vector<std::shared_ptr<Screen>>& screens() const { return tabs_; }
    const std::vector<TabItem>& items() const { return items_; }
    std::size_t selectedIndex() const { return selected_; }
    std::shared_ptr<Screen> selectedScreen() const;

    // The user selects a tab: switches and reports the index to the selection handler.
    void select(std::size_t index);
    // The application switches tabs itself: as select, without reporting it.
    void setSelectedIndex(std::size_t index);
    void setSelectionHandler(std::function<void(std::size_t)> handler) { onSelect_ = std::move(handler); }

    TabBarAppearance appearance;

    std::string viewName() const override { return "Tabs"; }
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    std::vector<std::shared_ptr<Screen>> children() const override { return tabs_; }
    nlohmann::json snapshot(SnapshotDetail detail = SnapshotDetail::WithState) const override;

  private:
    std::vector<std::shared_ptr<Screen>> tabs_;
    std::vector<TabItem> items_;
    std::size_t selected_ = 0;
    std::function<void(std::size_t)> onSelect_;
};

}  // namespace platform::ui
