#pragma once

// The Board tab: every task the user started, fetched from the creation server 100 at a time
// (newest first). Running and failed tasks are full-width rows on top, finished ones a two-column
// grid of covers below. Pull to refresh reloads from the first page, the footer loads the next;
// a long press on a tile shows the delete buttons, a delete asks for confirmation and then deletes
// the task on the server. A finished task opens its result screen (without Recreate). A newly
// submitted task ("kLXBoardChangeNotification") refreshes the Board, also while a refresh is on its
// way (one more follows it). A refresh asked for while a page is still loading is remembered and
// runs when that request ends, so a refresh always shows the first page. Running tasks listed are
// followed by LXCreationTracker, whose notification of their end refreshes the Board. With nothing
// listed, a list that could not be read shows the network state with Retry, not the empty state.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Pictavo/Class/Board/Model/LXBoardModel.h"
#include "Pictavo/Class/Board/View/LXBoardBaseCell.h"
#include "Pictavo/Class/Board/View/LXBoardLoadMoreFooter.h"
#include "Pictavo/Class/Board/View/LXBoardSuccessedCell.h"
#include "Pictavo/Class/Board/View/LXPullRefreshHeader.h"
#include "Platform/NotificationCenter.h"

namespace pictavo {

struct LXSessionError;
class LXBoardDeleteAlertController;

class LXBoardViewController : public LXBaseViewController {
  public:
    static constexpr int kPageSize = 100;
    // Layout.
    static constexpr double kSpacing = 12;
    static constexpr double kSideInset = 16;
    static constexpr double kTopInsetWithRows = 15;
    static constexpr double kBottomInset = 15;
    static constexpr double kRowHeight = 48;
    static constexpr double kTitleFontSize = 24;
    static constexpr double kNoteFontSize = 12;
    // Tiles whose covers are kept: those in view and as many again on either side. Until the view
    // says which are in view, the first ones.
    static constexpr std::size_t kDefaultTilesInView = 12;

    LXBoardViewController();
    ~LXBoardViewController() override;

    std::string viewName() const override { return "LXBoardView"; }
    nlohmann::json viewState() const override;
    // Section 0's rows and section 1's tiles, keyed by process identifier.
    std::vector<platform::ui::KeyedList> keyedLists() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    bool handleEscape() override;
    void viewDidLoad() override;

    // The header's refresh: from the first page.
    void pullToRefresh();
    // The footer's load-more: the page after `lastID`.
    void loadMore();
    // "kLXBoardChangeNotification" or "LXCreationEndedNotification": a refresh, or one more after
    // the refresh on its way.
    void boardChanged();
    // Sends the list request unless one is outstanding.
    void loadData();

    // The list request's answer handlers.
    void handleListAnswer(const std::optional<nlohmann::json>& answer);
    void handleListFailure(const LXSessionError& error);

    // A tap on item `row` of `section`. In edit mode it only leaves edit mode. Otherwise a finished
    // task opens its result screen, which is given back (null when nothing opens).
    std::shared_ptr<LXBaseViewController> didSelectItem(std::size_t section, std::size_t row);
    // A long press on a finished task's tile: edit mode.
    void longPressItem(std::size_t section, std::size_t row);
    // A row's or tile's delete button: asks for confirmation (presented on the main queue).
    void deleteItem(std::size_t section, std::size_t row);
    // Deletes the task on the server (the confirmation's action).
    void deleteTask(const std::string& processID);
    void handleDeleteAnswer(const std::string& processID, const std::optional<nlohmann::json>& answer);
    void handleDeleteFailure(const LXSessionError& error);
    // The empty state's Generate: the first tab.
    void generateTapped();
    // The network state's Retry: a refresh.
    void retryTapped();
    // The view shows tiles [first, first + count).
    void setTilesInView(std::size_t first, std::size_t count);

    const std::vector<LXBoardModel>& noSuccessedArray() const { return noSuccessedArray_; }
    const std::vector<LXBoardModel>& completeArray() const { return completeArray_; }
    const std::optional<std::string>& lastID() const { return lastID_; }
    int pageSize() const { return pageSize_; }
    bool isLoading() const { return isLoading_; }
    bool isCellEditing() const { return isCellEditing_; }
    bool emptyViewHidden() const { return emptyHidden_; }
    // The network state (shown instead of the empty state when the list could not be read).
    bool networkViewHidden() const { return networkHidden_; }
    bool refreshPending() const { return refreshPending_; }
    double scale() const;
    const LXPullRefreshHeader& header() const { return header_; }
    LXPullRefreshHeader& header() { return header_; }
    const LXBoardLoadMoreFooter& footer() const { return footer_; }
    LXBoardLoadMoreFooter& footer() { return footer_; }
    // How many list / delete requests have ended while this screen was alive, and how many times the
    // collection has reloaded.
    int listRequestsFinished() const { return listRequestsFinished_; }
    int deleteRequestsFinished() const { return deleteRequestsFinished_; }
    int reloadCount() const { return reloadCount_; }
    // Tiles that hold a cell (and so their cover) now.
    std::size_t liveTileCells() const { return tileCells_.size(); }

  private:
    // One item of section 0: a row, or (for a task neither running nor failed) a finished tile.
    struct RowCell {
        std::unique_ptr<LXBoardBaseCell> row;
        std::unique_ptr<LXBoardSuccessedCell> tile;
    };

    void requestEnded();
    // Hands the running tasks listed to LXCreationTracker, which follows them until they end.
    void followRunningTasks();
    // Step 7 of an answer: the empty state, or the lists reloaded.
    void showListsOrEmptyState();
    void reloadData();
    void reloadRows();
    void reloadTiles();
    RowCell makeRowCell(const LXBoardModel& model);
    std::unique_ptr<LXBoardSuccessedCell> makeTileCell();
    void showDeleteAlert(const std::string& processID);
    double screenWidth() const;
    nlohmann::json layout() const;

    int pageSize_ = kPageSize;
    std::vector<LXBoardModel> noSuccessedArray_;
    std::vector<LXBoardModel> completeArray_;
    std::optional<std::string> lastID_;
    bool isLoading_ = false;
    bool isCellEditing_ = false;
    bool refreshPending_ = false;
    bool emptyHidden_ = true;
    bool networkHidden_ = true;
    // How the last list request ended: a page, no usable page, or no connection to the server.
    enum class ListFailure { none, answer, connection };
    ListFailure listFailure_ = ListFailure::none;

    LXPullRefreshHeader header_;
    LXBoardLoadMoreFooter footer_;
    std::vector<RowCell> rowCells_;
    std::unordered_map<std::string, std::unique_ptr<LXBoardSuccessedCell>> tileCells_;
    std::size_t tilesInViewFirst_ = 0;
    std::size_t tilesInViewCount_ = kDefaultTilesInView;

    std::unique_ptr<platform::NotificationCenter::Observation> boardChange_;
    std::unique_ptr<platform::NotificationCenter::Observation> creationEnded_;
    int listRequestsFinished_ = 0;
    int deleteRequestsFinished_ = 0;
    int reloadCount_ = 0;
};

}  // namespace pictavo
