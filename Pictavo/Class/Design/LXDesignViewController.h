#pragma once

// The home catalogue tab: asks the creation server once for the catalogue (banners and tags with
// their templates), shows the banner carousel, the tag bar that stays pinned under the status bar,
// and a two-column grid of the selected tag's templates. A template opens the photo guide; a
// banner's "Try Now" selects the banner's tag; with no template to show, a no-network view with
// Retry covers the grid.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Pictavo/Class/Design/Model/LXBannarModel.h"
#include "Pictavo/Class/Design/Model/LXSubModel.h"
#include "Pictavo/Class/Design/Model/LXTagModel.h"
#include "Pictavo/Class/Design/View/LXDesignCollectionHeaderView.h"
#include "Pictavo/Class/Design/View/LXDesignCollectionViewCell.h"
#include "Pictavo/Class/Design/View/LXDesignTagView.h"

namespace pictavo {

struct LXSessionError;

class LXDesignViewController : public LXBaseViewController {
  public:
    static constexpr int kPageSize = 198;
    static constexpr std::chrono::milliseconds kFirstLoadTouchBlock{800};
    // The navigation bar of the tab's stack is hidden but keeps its height.
    static constexpr double kNavigationBarHeight = 44;
    // Grid metrics.
    static constexpr double kItemSpacing = 12;
    static constexpr double kSectionInset = 16;
    static constexpr double kBottomInset = 100;
    static constexpr double kTagBarGap = 4;  // the tag bar's bottom above the header's bottom
    static constexpr double kNoNetworkInset = 30;

    LXDesignViewController();
    ~LXDesignViewController() override;

    std::string viewName() const override { return "LXDesignView"; }
    nlohmann::json viewState() const override;
    // The grid's templates, the tag bar's cells and the carousel's pages, keyed by template id,
    // tag id and banner cover.
    std::vector<platform::ui::KeyedList> keyedLists() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    void viewDidLoad() override;

    // Loading from the loading indicator on: sends the home request.
    void loadHomeData();
    // Selects tag `index` (when it exists) and reloads the grid.
    void selectTag(std::size_t index);
    // "Try Now" of a banner: selects its tag and scrolls the grid to it; an unknown tag does nothing.
    void bannerTapped(const LXBannarModel& banner);
    // Opens the photo guide with template `index` of the shown templates; gives back the pushed
    // screen (null for an index out of range or without a navigation stack).
    std::shared_ptr<LXBaseViewController> templateTapped(std::size_t index);
    // Hides the no-network view and loads again.
    void retryTapped();

    // The answer handlers of the home request.
    void handleHomeAnswer(const std::optional<nlohmann::json>& answer);
    void handleHomeFailure(const LXSessionError& error);

    const std::vector<LXBannarModel>& bannarArray() const { return bannarArray_; }
    const std::vector<LXTagModel>& tagArray() const { return tagArray_; }
    const std::optional<LXTagModel>& currentTagModel() const { return currentTagModel_; }
    std::size_t tagSelectIndex() const { return tagSelectIndex_; }
    const std::vector<LXSubModel>& dataArray() const { return dataArray_; }
    int pageSize() const { return pageSize_; }
    double tagViewY() const;
    bool touchesEnabled() const { return touchesEnabled_; }
    bool noNetworkViewHidden() const { return noNetworkHidden_; }
    // How many home requests have ended (answered or failed) while this screen was alive.
    int homeRequestsFinished() const { return homeRequestsFinished_; }
    // How many times the grid has reloaded.
    int gridReloadCount() const { return gridReloadCount_; }
    // The last scroll the view was asked to make: the grid's vertical offset.
    std::optional<double> requestedContentOffsetY() const { return scrollRequest_; }

    const LXDesignTagView& tagView() const { return tagView_; }
    LXDesignTagView& tagView() { return tagView_; }
    const LXDesignCollectionHeaderView& headerView() const { return headerView_; }
    LXDesignCollectionHeaderView& headerView() { return headerView_; }
    const std::vector<std::unique_ptr<LXDesignCollectionViewCell>>& cells() const { return cells_; }

  private:
    void finishLoading();
    void reloadGrid();
    void setTouchesEnabled(bool enabled);
    double screenWidth() const;
    double statusBarHeight() const;
    nlohmann::json layout() const;

    std::vector<LXBannarModel> bannarArray_;
    std::vector<LXTagModel> tagArray_;
    std::optional<LXTagModel> currentTagModel_;
    std::size_t tagSelectIndex_ = 0;
    std::vector<LXSubModel> dataArray_;
    int pageSize_ = kPageSize;

    LXDesignTagView tagView_;
    LXDesignCollectionHeaderView headerView_;
    std::vector<std::unique_ptr<LXDesignCollectionViewCell>> cells_;

    bool touchesEnabled_ = true;
    bool noNetworkHidden_ = true;
    int gridReloadCount_ = 0;
    int homeRequestsFinished_ = 0;
    std::optional<double> scrollRequest_;
    std::uint64_t scrollSerial_ = 0;
};

}  // namespace pictavo
