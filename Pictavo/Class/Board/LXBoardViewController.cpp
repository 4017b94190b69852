/*
 * Drives the Board screen. List requests fill noSuccessedArray_ (section 0) and completeArray_
 * (section 1), paged by the lastID_ cursor, and each answer chooses between the lists, the empty
 * state and the network state. isLoading_ allows one list request at a time; a refresh asked for
 * meanwhile sets refreshPending_ and runs when that request ends. Cells are kept per processID
 * across reloads: every section 0 item holds one, but tiles hold one only near the range in view.
 * A deletion passes through showDeleteAlert, the confirmation dialog, deleteTask and
 * handleDeleteAnswer, and handleGesture maps the view's actions onto these methods.
 */
#include "Pictavo/Class/Board/LXBoardViewController.h"

#include <algorithm>
#include <cmath>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Board/LXBoardDeleteAlertController.h"
#include "Pictavo/Class/Board/View/LXBoardFailedCell.h"
#include "Pictavo/Class/Board/View/LXBoardgeneratingCell.h"
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"
#include "Pictavo/Class/Template/Process/LXCreationTracker.h"
#include "Pictavo/Class/Template/Process/LXTemplateProcessViewController.h"
#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/Console.h"
#include "Platform/ImageLoader.h"
#include "Platform/Services.h"
#include "Platform/ui/GestureArguments.h"
#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"

namespace pictavo {

using nlohmann::json;

namespace {

constexpr const char* kErrorEvent = "libraryList_error";
constexpr const char* kEmptyImage = "ic_board_nodata_bg";
constexpr const char* kNoNetworkImage = "ic_no_inter";
constexpr const char* kGrey = "#A1A1A1";
constexpr const char* kViolet = "#7451F6";

// These statuses get a failed row with a delete button; UNKNOWN counts as failed.
bool isFailed(LXGenerationStatus status) {
    return status == LXGenerationStatus::FAILED || status == LXGenerationStatus::TIMEOUT ||
           status == LXGenerationStatus::CANCEL || status == LXGenerationStatus::UNKNOWN;
}

// Errors that mean the server could not be reached at all.
bool isConnectionError(int code) {
    namespace e = platform::url_error;
    // These codes select the "No Internet Connection" title; any other failure shows the generic
    // network error text.
    return code == e::kNotConnectedToInternet || code == e::kCannotConnectToHost ||
           code == e::kCannotFindHost || code == e::kDNSLookupFailed || code == e::kTimedOut ||
           code == e::kNetworkConnectionLost || code == e::kSecureConnectionFailed;
}

// Removes only the first model with this processID; if a list held the ID twice, the later copy
// stays.
void eraseFirst(std::vector<LXBoardModel>& list, const std::string& processID) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const LXBoardModel& model) { return model.processID == processID; });
    if (it != list.end()) {
        list.erase(it);
    }
}

}  // namespace

LXBoardViewController::LXBoardViewController() {
    showsBackButton = false;
    // The header and footer are parts of this screen and never outlive it.
    header_.refreshingBlock = [this] { pullToRefresh(); };
    header_.onChange = [this] { setNeedsDisplay(); };
    // The footer's refresh asks for the page after the cursor; the header's refresh starts again
    // from the first page.
    footer_.refreshingBlock = [this] { loadMore(); };
    footer_.onChange = [this] { setNeedsDisplay(); };
}

LXBoardViewController::~LXBoardViewController() = default;

void LXBoardViewController::viewDidLoad() {
    LXBaseViewController::viewDidLoad();
    // The first load starts through the header's refresh, as a pull would.
    header_.beginRefreshing();
    // The observers hold the screen weakly, so a notification after it has gone does nothing. The
    // observations are kept in members for as long as the screen lives.
    const auto weak = weakSelf<LXBoardViewController>();
    boardChange_ = platform::services().notificationCenter->addObserver(
        kLXBoardChangeNotification, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) {
                self->boardChanged();
            }
        });
    creationEnded_ = platform::services().notificationCenter->addObserver(
        kLXCreationEndedNotification, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) {
                self->boardChanged();
            }
        });
}

void LXBoardViewController::boardChanged() {
    // Only a refresh in flight (the header is refreshing) is deferred here. With a load-more in
    // flight, beginRefreshing goes ahead, and pullToRefresh then sets refreshPending_ itself
    // because isLoading_ is true.
    if (isLoading_ && header_.isRefreshing()) {
        // The refresh on its way may have been answered before the new task existed.
        refreshPending_ = true;
        return;
    }
    header_.beginRefreshing();
}

// ---- loading ----

void LXBoardViewController::pullToRefresh() {
    if (isLoading_) {
        // The answer on its way is for the old cursor: refresh once it has arrived.
        refreshPending_ = true;
        return;
    }
    // Dropping the cursor makes loadData ask for the first page, and makes handleListAnswer clear
    // both lists before adding the answer.
    lastID_.reset();
    loadData();
}

void LXBoardViewController::loadMore() {
    loadData();
}

void LXBoardViewController::loadData() {
    // A call while a request is out is dropped. Load-more has no pending flag, so a load-more
    // asked for then is lost.
    if (isLoading_) {
        return;
    }
    // The request asks for pageSize_ (100) items, after the cursor when there is one; the first
    // page has no cursor.
    json own = {{"length", pageSize_}};
    if (lastID_) {
        own["cursor"] = *lastID_;
    }
    auto& session = LXSessionManager::shareInstance();
    const auto url = LXServerConfiger::shareInstance().getServerUrl(LXApiName::BoardList);
    // isLoading_ stays true until requestEnded runs from one of the two handlers.
    isLoading_ = true;
    const auto weak = weakSelf<LXBoardViewController>();
    session.GET(
        url, session.mergedParameters(std::move(own)),
        [weak](const LXSessionTask&, const std::optional<json>& answer) {
            if (auto self = weak.lock()) {
                self->handleListAnswer(answer);
            }
        },
        [weak](const LXSessionTask&, const LXSessionError& error) {
            if (auto self = weak.lock()) {
                self->handleListFailure(error);
            }
        });
}

void LXBoardViewController::requestEnded() {
    // While a refresh is pending, the header keeps its refreshing state until the follow-up
    // refresh ends, so the two requests show as one refresh.
    ++listRequestsFinished_;
    isLoading_ = false;
    footer_.endRefreshing();
    if (!refreshPending_) {
        header_.endRefreshing();
    }
}

void LXBoardViewController::handleListAnswer(const std::optional<json>& answer) {
    // requestEnded runs first, so the pullToRefresh at the end finds isLoading_ false and can send
    // the next request.
    requestEnded();
    const auto envelope = LXReadEnvelope(answer, LXEnvelopeData::array);
    bool listed = false;
    switch (envelope.result) {
        case LXEnvelopeResult::noData:
            break;
        case LXEnvelopeResult::serverFailure:
            LXLogEventManager::logEventWithLogName(kErrorEvent, LXCodeNot0EventParameters(envelope.code));
            break;
        case LXEnvelopeResult::missingData:
            LXLogEventManager::logEventWithLogName(kErrorEvent, LXMissingKeyEventParameters());
            break;
        case LXEnvelopeResult::ok:
            // One non-object element rejects the whole page: nothing is cleared or added, and the
            // page counts as unreadable.
            if (!std::all_of(envelope.data.begin(), envelope.data.end(),
                             [](const json& element) { return element.is_object(); })) {
                LXLogEventManager::logEventWithLogName(kErrorEvent, LXMissingKeyEventParameters());
                break;
            }
            listed = true;
            // Lists are cleared only for a first page, and only once that page is known to be
            // good, so a bad refresh leaves the old lists on screen.
            if (!lastID_) {
                noSuccessedArray_.clear();
                completeArray_.clear();
            }
            // The footer test below counts the page's elements, not the models decoded: 100
            // elements show the footer even if some fail to decode, and 37 hide it.
            for (const auto& element : envelope.data) {
                auto model = LXBoardModel::decode(element);
                if (!model) {
                    continue;  // skipped without a message
                }
                // The cursor follows the last decoded model. If a whole load-more page fails to
                // decode, lastID_ stays as it was, and the next load-more asks for the same page.
                lastID_ = model->processID;
                (model->isSucceeded() ? completeArray_ : noSuccessedArray_).push_back(std::move(*model));
            }
            // A full page means there may be more.
            footer_.setHidden(envelope.data.size() != static_cast<std::size_t>(pageSize_));
            // Each call hands over every running task in noSuccessedArray_, including those from
            // earlier pages.
            followRunningTasks();
            break;
    }
    // Any result other than a good page hides the footer, and only a later good page can show it
    // again.
    if (!listed) {
        footer_.setHidden(true);
    }
    // Only a good page clears the failure. noData counts as an answer failure too, so with empty
    // lists it shows the network state rather than "Nothing Here Yet".
    listFailure_ = listed ? ListFailure::none : ListFailure::answer;
    showListsOrEmptyState();
    // The deferred refresh starts only after this answer has been shown.
    if (refreshPending_) {
        refreshPending_ = false;
        pullToRefresh();
    }
}

void LXBoardViewController::followRunningTasks() {
    // The tracker asks for each running task's status until it ends, and then tells this screen
    // ("LXCreationEndedNotification"), which refreshes.
    auto& tracker = LXCreationTracker::shareInstance();
    for (const auto& model : noSuccessedArray_) {
        if (isInProgress(model.processStatus)) {
            tracker.follow({model.processID, model.category, model.title});
        }
    }
}

void LXBoardViewController::handleListFailure(const LXSessionError& error) {
    requestEnded();
    platform::print("board list request failed: " + std::to_string(error.code) + " " + error.description);
    showToast(kLXBoardNetworkErrorText);
    LXLogEventManager::logEventWithLogName(kErrorEvent, {{"type", "failure"}, {"error_code", error.code}});
    // A connection failure changes only the network state's title; both kinds show the same state
    // with Retry.
    listFailure_ = isConnectionError(error.code) ? ListFailure::connection : ListFailure::answer;
    showListsOrEmptyState();
    if (refreshPending_) {
        refreshPending_ = false;
        pullToRefresh();
    }
}

void LXBoardViewController::showListsOrEmptyState() {
    // If either list has tasks, they are shown whatever listFailure_ says, so a failed load-more
    // keeps the tasks already listed.
    if (!noSuccessedArray_.empty() || !completeArray_.empty()) {
        emptyHidden_ = true;
        networkHidden_ = true;
        reloadData();
    } else {
        // Nothing listed: "Nothing Here Yet" only when the server said so; when the list could not be
        // read, the network state with Retry.
        emptyHidden_ = listFailure_ != ListFailure::none;
        // none shows the empty state and hides the network state; answer or connection does the
        // reverse.
        networkHidden_ = listFailure_ == ListFailure::none;
        // The cells of tasks no longer listed go with them.
        rowCells_.clear();
        tileCells_.clear();
    }
    setNeedsDisplay();
}

void LXBoardViewController::retryTapped() {
    // The network state hides at once and comes back only if this refresh also ends without a good
    // page.
    networkHidden_ = true;
    setNeedsDisplay();
    header_.beginRefreshing();
}

// ---- cells ----

void LXBoardViewController::reloadData() {
    // Rows are rebuilt before tiles. reloadCount_ counts every rebuild, including those for
    // entering or leaving edit mode.
    reloadRows();
    reloadTiles();
    ++reloadCount_;
    setNeedsDisplay();
}

LXBoardViewController::RowCell LXBoardViewController::makeRowCell(const LXBoardModel& model) {
    const double screenScale = platform::services().device->screenScale();
    // Cells capture this directly; they are owned by rowCells_ or tileCells_, members of this
    // screen.
    auto onChange = [this] { setNeedsDisplay(); };
    RowCell cell;
    // A running task gets a generating row, and a failed one a failed row whose delete opens the
    // confirmation. Any other task in section 0 is not succeeded, but it gets a finished tile.
    if (isInProgress(model.processStatus)) {
        cell.row = std::make_unique<LXBoardgeneratingCell>(onChange, screenScale);
    } else if (isFailed(model.processStatus)) {
        auto failed = std::make_unique<LXBoardFailedCell>(onChange, screenScale);
        const auto weak = weakSelf<LXBoardViewController>();
        failed->deleteCallback = [weak, id = model.processID] {
            if (auto self = weak.lock()) {
                self->showDeleteAlert(id);
            }
        };
        cell.row = std::move(failed);
    } else {
        cell.tile = makeTileCell();
    }
    return cell;
}

std::unique_ptr<LXBoardSuccessedCell> LXBoardViewController::makeTileCell() {
    const double screenScale = platform::services().device->screenScale();
    // On a 375-point screen the tile width is floor((375 − 12 − 32) / 2) = 165 points and its
    // height 165 / 3 × 4 = 220; at scale 3 those are 495 × 660 pixels.
    const double width = std::floor((screenWidth() - kSpacing - 2 * kSideInset) / 2);
    const auto pixels = [screenScale](double points) {
        // The 1e-6 stops a product that lands a rounding error above a whole number from gaining a
        // pixel through ceil.
        return static_cast<int>(std::ceil(points * screenScale - 1e-6));
    };
    return std::make_unique<LXBoardSuccessedCell>([this] { setNeedsDisplay(); }, pixels(width),
                                                  pixels(width / 3 * 4));
}

void LXBoardViewController::reloadRows() {
    // A task keeps its cell (and its cover) while its kind of cell stays the same.
    std::unordered_map<std::string, RowCell> previous;
    for (auto& cell : rowCells_) {
        const std::string& key = cell.row ? cell.row->processID() : cell.tile->processID();
        // try_emplace keeps the first cell of a duplicated processID; the other is destroyed along
        // with previous.
        previous.try_emplace(key, std::move(cell));
    }
    // Cells not claimed in the loop below stay in previous and are destroyed when the function
    // returns.
    rowCells_.clear();
    rowCells_.reserve(noSuccessedArray_.size());
    const auto weak = weakSelf<LXBoardViewController>();
    for (const auto& model : noSuccessedArray_) {
        RowCell cell;
        const auto it = previous.find(model.processID);
        // A cell is reused only if it is the same kind: a tile for a tile, or a row whose cellName
        // matches the status ("generating" for running, "failed" otherwise). A task that moves
        // from running to failed gets a new cell.
        const bool wantsTile = !isInProgress(model.processStatus) && !isFailed(model.processStatus);
        if (it != previous.end() && static_cast<bool>(it->second.tile) == wantsTile &&
            (wantsTile || std::string_view(it->second.row->cellName()) ==
                              (isInProgress(model.processStatus) ? "generating" : "failed"))) {
            cell = std::move(it->second);
            // Erasing the entry means a later duplicate of the processID builds its own cell.
            previous.erase(it);
        } else {
            cell = makeRowCell(model);
        }
        // Reused cells are configured again too, so they show the model's current values.
        if (cell.row) {
            cell.row->configure(model);
        } else {
            cell.tile->configure(model, isCellEditing_);
            cell.tile->deleteCallback = [weak, id = model.processID] {
                if (auto self = weak.lock()) {
                    self->showDeleteAlert(id);
                }
            };
            // A long press turns on edit mode for every tile and rebuilds all cells, which
            // configure then passes to each tile.
            cell.tile->longPressCallback = [weak] {
                if (auto self = weak.lock()) {
                    self->isCellEditing_ = true;
                    self->reloadData();
                }
            };
        }
        rowCells_.push_back(std::move(cell));
    }
}

void LXBoardViewController::reloadTiles() {
    // Only the tiles in view and around them hold a cell; the others show their placeholder until
    // they come near, when the loader's caches give their covers back quickly.
    const std::size_t count = std::max<std::size_t>(tilesInViewCount_, 1);
    const std::size_t first = tilesInViewFirst_ > count ? tilesInViewFirst_ - count : 0;
    const std::size_t end = std::min(completeArray_.size(), tilesInViewFirst_ + 2 * count);
    std::unordered_map<std::string, std::unique_ptr<LXBoardSuccessedCell>> cells;
    const auto weak = weakSelf<LXBoardViewController>();
    for (std::size_t i = first; i < end; ++i) {
        const auto& model = completeArray_[i];
        // A duplicated processID inside the window keeps only the cell of its first tile.
        if (cells.count(model.processID) != 0) {
            continue;
        }
        // extract moves a kept cell out of tileCells_, so what is left there at the end is only
        // the cells outside the new window.
        auto node = tileCells_.extract(model.processID);
        auto cell = node.empty() ? makeTileCell() : std::move(node.mapped());
        cell->configure(model, isCellEditing_);
        cell->deleteCallback = [weak, id = model.processID] {
            if (auto self = weak.lock()) {
                self->showDeleteAlert(id);
            }
        };
        cell->longPressCallback = [weak] {
            if (auto self = weak.lock()) {
                self->isCellEditing_ = true;
                self->reloadData();
            }
        };
        cells.emplace(model.processID, std::move(cell));
    }
    tileCells_ = std::move(cells);  // cells left behind cancel their loads as they go
}

void LXBoardViewController::setTilesInView(std::size_t first, std::size_t count) {
    // An unchanged range causes no rebuild and no redraw.
    if (first == tilesInViewFirst_ && count == tilesInViewCount_) {
        return;
    }
    tilesInViewFirst_ = first;
    tilesInViewCount_ = count;
    reloadTiles();
    setNeedsDisplay();
}

// ---- taps ----

std::shared_ptr<LXBaseViewController> LXBoardViewController::didSelectItem(std::size_t section,
                                                                           std::size_t row) {
    // Section 0 reads rows and any other section tiles, until the bounds test below rejects
    // sections above 1.
    const auto& list = section == 0 ? noSuccessedArray_ : completeArray_;
    if (section > 1 || row >= list.size()) {
        return nullptr;
    }
    // In edit mode, a tap on any valid item, even a running row, only leaves edit mode.
    if (isCellEditing_) {
        isCellEditing_ = false;
        reloadData();
        return nullptr;
    }
    const auto& model = list[row];
    // Only succeeded tasks open. A tile in section 0 belongs to a task that is not succeeded, so
    // it opens nothing either.
    if (!model.isSucceeded()) {
        return nullptr;
    }
    if (model.category == LXServerTemplateActionType::UN_KNOWN) {
        platform::print("🔥 UN_KNOWN");
        return nullptr;
    }
    // A null from make opens nothing, and the caller is given null.
    auto result = LXTemplateDetailViewController::make(model.category);
    if (!result) {
        return nullptr;
    }
    result->type = model.category;
    result->ID = model.processID;
    result->isShowRecreate = false;
    // A LXBaseNavigationController gets its own push, and any other navigation stack a plain push.
    // Without a stack nothing is shown, but the screen is still returned.
    if (auto nav = std::dynamic_pointer_cast<LXBaseNavigationController>(navigationController())) {
        nav->pushViewController(result);
    } else if (auto plain = navigationController()) {
        plain->push(result);
    }
    return result;
}

void LXBoardViewController::longPressItem(std::size_t section, std::size_t row) {
    // A tile outside the kept window has no cell to take the press, so edit mode is entered here
    // directly.
    if (section == 1) {
        if (row < completeArray_.size()) {
            if (const auto it = tileCells_.find(completeArray_[row].processID); it != tileCells_.end()) {
                it->second->longPressed();
            } else {
                isCellEditing_ = true;
                reloadData();
            }
        }
    } else if (section == 0 && row < rowCells_.size() && rowCells_[row].tile) {
        rowCells_[row].tile->longPressed();
    }
}

void LXBoardViewController::deleteItem(std::size_t section, std::size_t row) {
    if (section == 0 && row < rowCells_.size()) {
        // In section 0, a failed row always forwards the delete, but a tile forwards it only while
        // it is editing; running rows do nothing.
        if (auto* failed = dynamic_cast<LXBoardFailedCell*>(rowCells_[row].row.get())) {
            failed->deleteTapped();
        } else if (rowCells_[row].tile && rowCells_[row].tile->isEditing()) {
            rowCells_[row].tile->deleteTapped();
        }
    } else if (section == 1 && row < completeArray_.size() && isCellEditing_) {
        // The button shows only in edit mode.
        showDeleteAlert(completeArray_[row].processID);
    }
}

void LXBoardViewController::generateTapped() {
    if (auto tabs = tabBarController()) {
        tabs->setSelectedIndex(0);
    }
}

// ---- deleting ----

void LXBoardViewController::showDeleteAlert(const std::string& processID) {
    const auto weak = weakSelf<LXBoardViewController>();
    // The alert is presented on a later main-queue turn; if the screen has gone by then, nothing
    // is shown.
    platform::services().mainQueue->async([weak, processID] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        auto alert = std::make_shared<LXBoardDeleteAlertController>();
        // The alert's callback also holds the Board weakly, so the alert does not keep the Board
        // alive.
        alert->deleteCallback = [weak, processID] {
            if (auto board = weak.lock()) {
                board->deleteTask(processID);
            }
        };
        self->present(alert);
    });
}

void LXBoardViewController::deleteTask(const std::string& processID) {
    showLoading();
    auto& session = LXSessionManager::shareInstance();
    // The task is deleted at the list URL followed by "/" and its processID.
    const auto url = LXServerConfiger::shareInstance().getServerUrl(LXApiName::BoardList) + "/" + processID;
    const auto weak = weakSelf<LXBoardViewController>();
    session.Delete(
        url, session.requestParameters(),
        [weak, processID](const LXSessionTask&, const std::optional<json>& answer) {
            if (auto self = weak.lock()) {
                self->handleDeleteAnswer(processID, answer);
            }
        },
        [weak](const LXSessionTask&, const LXSessionError& error) {
            if (auto self = weak.lock()) {
                self->handleDeleteFailure(error);
            }
        });
}

void LXBoardViewController::handleDeleteAnswer(const std::string& processID,
                                               const std::optional<json>& answer) {
    hideLoading();
    ++deleteRequestsFinished_;
    // Success is only an object answer whose "code" is the integer 0. A missing answer, a
    // non-integer code or any other value shows the network error, and the task stays listed.
    const bool deleted = answer && answer->is_object() && answer->contains("code") &&
                         (*answer)["code"].is_number_integer() && (*answer)["code"].get<long long>() == 0;
    if (!deleted) {
        showToast(kLXBoardNetworkErrorText);
        return;
    }
    // The dialog promised "permanently removed": the task's pictures leave this device's caches too.
    platform::ImageLoader::shared()->removeGroup(processID);
    const auto weak = weakSelf<LXBoardViewController>();
    // Removal from the lists waits for another main-queue turn; the cached pictures are already
    // gone, even if the screen has gone by then.
    platform::services().mainQueue->async([weak, processID] {
        if (auto self = weak.lock()) {
            // Both lists are searched because the task's status is not known here.
            // showListsOrEmptyState then drops its cell, either by reloading or by clearing all
            // cells when nothing is left.
            eraseFirst(self->completeArray_, processID);
            eraseFirst(self->noSuccessedArray_, processID);
            self->listFailure_ = ListFailure::none;  // the server answered: what is left is what it keeps
            self->showListsOrEmptyState();
        }
    });
}

void LXBoardViewController::handleDeleteFailure(const LXSessionError& error) {
    hideLoading();
    ++deleteRequestsFinished_;
    platform::print("board delete request failed: " + std::to_string(error.code) + " " + error.description);
    showToast(kLXBoardNetworkErrorText);
}

// ---- gestures ----

void LXBoardViewController::handleGesture(const std::string& action, const json& args) {
    // section and row are read for every action but used only by select, longPress and delete.
    const auto section = platform::ui::gestureIndex(args, "section");
    const auto row = platform::ui::gestureIndex(args, "row");
    if (action == "select") {
        if (section && row) {
            didSelectItem(*section, *row);
        }
    } else if (action == "longPress") {
        if (section && row) {
            longPressItem(*section, *row);
        }
    } else if (action == "delete") {
        if (section && row) {
            deleteItem(*section, *row);
        }
    } else if (action == "pull") {
        if (const auto distance = platform::ui::gestureNumber(args, "distance")) {
            header_.setPullDistance(*distance);
        }
    } else if (action == "release") {
        header_.release();
    } else if (action == "refresh") {
        header_.beginRefreshing();
    } else if (action == "loadMore") {
        footer_.beginRefreshing();
    } else if (action == "tilesInView") {
        const auto first = platform::ui::gestureIndex(args, "first");
        const auto count = platform::ui::gestureIndex(args, "count");
        if (first && count) {
            setTilesInView(*first, *count);
        }
    } else if (action == "generate") {
        // Generate and Retry act only while their state is shown, so a tap that arrives after it
        // has been hidden does nothing.
        if (!emptyHidden_) {
            generateTapped();
        }
    } else if (action == "retry") {
        if (!networkHidden_) {
            retryTapped();
        }
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

// ---- view state ----

double LXBoardViewController::screenWidth() const {
    // Without a window the device's screen width is used, and without a device the width is 0,
    // which makes scale() 0 as well.
    if (auto w = window()) {
        return w->size().width;
    }
    const auto& device = platform::services().device;
    return device ? device->screenSize().width : 0;
}

double LXBoardViewController::scale() const {
    // Sizes scale against a 375-point-wide screen: 414 points give a scale of 1.104.
    return screenWidth() / 375;
}

json LXBoardViewController::layout() const {
    const double width = screenWidth();
    const double tileWidth = std::floor((width - kSpacing - 2 * kSideInset) / 2);
    double top = 0;
    if (auto w = window()) {
        top = w->safeAreaInsets().top;
    } else if (const auto& device = platform::services().device) {
        top = device->safeAreaInsets().top;
    }
    // The top inset is 15 only when there are rows; with no rows, the tiles start at the top.
    const json insets = {{"top", noSuccessedArray_.empty() ? 0.0 : kTopInsetWithRows},
                         {"left", kSideInset},
                         {"bottom", kBottomInset},
                         {"right", kSideInset}};
    return {{"screenWidth", width},
            {"statusBarHeight", top},
            {"rowWidth", width - 2 * kSideInset},
            {"rowHeight", kRowHeight},
            {"tileWidth", tileWidth},
            {"tileHeight", tileWidth / 3 * 4},
            {"lineSpacing", kSpacing},
            {"itemSpacing", kSpacing},
            {"sectionInsets", insets},
            {"scale", scale()},
            {"cover",
             {{"width", LXBoardBaseCell::kCoverWidth},
              {"height", LXBoardBaseCell::kCoverHeight},
              {"leading", LXBoardBaseCell::kCoverLeading},
              {"cornerRadius", LXBoardBaseCell::kCoverCornerRadius}}}};
}

std::vector<platform::ui::KeyedList> LXBoardViewController::keyedLists() const {
    // Items are matched across updates by their "key" field; for tiles this is the processID set
    // below.
    return {{"/rows", "key"}, {"/tiles", "key"}};
}

json LXBoardViewController::viewState() const {
    auto rows = json::array();
    for (const auto& cell : rowCells_) {
        rows.push_back(cell.row ? cell.row->toJson() : cell.tile->toJson());
    }
    // A tile's row is as small as it can be: a page of 100 is built, diffed and shown on the main
    // queue, next to the 900 already listed.
    auto tiles = json::array();
    // Every finished task gets a tile entry, but only tiles with a cell send a picture; the rest
    // send an empty string and show their placeholder.
    tiles.get_ref<json::array_t&>().reserve(completeArray_.size());
    for (const auto& model : completeArray_) {
        const auto it = tileCells_.find(model.processID);
        json tile = json::object();
        tile["key"] = model.processID;
        tile["name"] = LXBoardSuccessedCell::accessibleName(model.title);
        tile["picture"] = it != tileCells_.end() ? it->second->cover().picture() : std::string();
        tile["editing"] = isCellEditing_;
        tiles.push_back(std::move(tile));
    }
    // The empty state's button scales with the screen: on 375 points it is 44 high with a corner
    // radius of 22.
    const double s = scale();
    return {
        {"title", LXLocalizedString("My Board")},
        {"note", LXLocalizedString("Photos generated by our app will only be stored for 30 days.")},
        {"noteColor", kGrey},
        {"titleFontSize", kTitleFontSize},
        {"noteFontSize", kNoteFontSize},
        {"layout", layout()},
        {"header", header_.toJson()},
        {"footer", footer_.toJson()},
        {"editing", isCellEditing_},
        {"rows", std::move(rows)},
        {"tiles", std::move(tiles)},
        {"tileStyle", LXBoardSuccessedCell::style()},
        {"empty",
         {{"hidden", emptyHidden_},
          {"image", kEmptyImage},
          {"heading", LXLocalizedString("Nothing Here Yet")},
          {"line", LXLocalizedString("Start by creating new photo.")},
          {"lineColor", kGrey},
          {"buttonTitle", LXLocalizedString("Generate")},
          {"buttonColor", kViolet},
          {"buttonCornerRadius", 22 * s},
          {"buttonHeight", 44 * s}}},
        {"network",
         {{"hidden", networkHidden_},
          {"image", kNoNetworkImage},
          {"title", LXLocalizedString(listFailure_ == ListFailure::connection ? "No Internet Connection"
                                                                              : kLXBoardNetworkErrorText)},
          {"message",
           LXLocalizedString(
               "Please check your connection and try again. If the issue persists, please restart the app.")},
          {"retryTitle", LXLocalizedString("Retry")}}},
    };
}

bool LXBoardViewController::handleEscape() {
    // Escape leaves the delete mode of the covers, as a tap beside them does.
    if (!isCellEditing_) {
        // Outside edit mode this screen does not take Escape and returns false.
        return false;
    }
    isCellEditing_ = false;
    reloadData();
    return true;
}

}  // namespace pictavo
