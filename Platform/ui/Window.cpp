/*
 * Implements the window that owns the root screen and the overlays above it (tips, one loading
 * indicator, a queue of alerts), and publishes changes to the front end. Every change calls
 * setNeedsUpdate, which folds all changes in one turn into a single call to the change handler.
 * From that handler the front end calls publish, which snapshots the structure, collects every
 * screen, and compares each state with the one published before. Only new or changed states go
 * out, with row-level changes for keyed lists. Gestures, goBack and escape come back in through
 * screen ids and visibleScreen.
 */
#include "Platform/ui/Window.h"

#include <algorithm>
#include <utility>

#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/TabContainer.h"

namespace platform::ui {

std::shared_ptr<Window> Window::create(std::shared_ptr<MainQueue> mainQueue, Size size, EdgeInsets safeArea) {
    // create is the only way to build a window, which ensures that shared_from_this and
    // weak_from_this always have an owning shared_ptr.
    return std::shared_ptr<Window>(new Window(std::move(mainQueue), size, safeArea));
}

void Window::setRootScreen(std::shared_ptr<Screen> root) {
    mainQueue_->checkMain("Window::setRootScreen");
    if (root_) {
        // The old root loses its window link but gets no disappear hooks.
        root_->attachToWindow({});
    }
    root_ = std::move(root);
    if (root_) {
        root_->attachToWindow(shared_from_this());
        root_->loadViewIfNeeded();
        root_->viewWillAppear();
        root_->viewDidAppear();
    }
    setNeedsUpdate();
}

void Window::makeKeyAndVisible() {
    visible_ = true;
    setNeedsUpdate();
}

std::uint64_t Window::showTip(const std::string& text, double seconds, double offsetY, double width) {
    // Tips and alerts draw ids from the same counter, so a tip id never equals an alert id.
    const auto id = nextId_++;
    tips_.push_back(Tip{id, text, seconds, offsetY, width});
    setNeedsUpdate();
    std::weak_ptr<Window> weak = weak_from_this();
    // The delay is truncated to whole milliseconds (2.5 s gives 2500 ms). The weak pointer lets
    // the window be destroyed before the timer fires.
    mainQueue_->asyncAfter(Duration(static_cast<long long>(seconds * 1000)), [weak, id] {
        if (auto self = weak.lock()) {
            self->hideTip(id);
        }
    });
    return id;
}

void Window::hideTip(std::uint64_t id) {
    // An unknown id removes nothing but still schedules an update.
    std::erase_if(tips_, [id](const Tip& t) { return t.id == id; });
    setNeedsUpdate();
}

void Window::showLoading(LoadingIndicator indicator) {
    // Only one indicator exists; showing another replaces it.
    loading_ = std::move(indicator);
    setNeedsUpdate();
}

void Window::hideLoading() {
    loading_.reset();
    setNeedsUpdate();
}

std::uint64_t Window::showAlert(Alert alert) {
    alert.id = nextId_++;
    const auto id = alert.id;
    alerts_.push_back(std::move(alert));
    setNeedsUpdate();
    return id;
}

void Window::chooseAlertAction(std::uint64_t alertId, std::size_t actionIndex) {
    const auto it =
        std::find_if(alerts_.begin(), alerts_.end(), [alertId](const Alert& a) { return a.id == alertId; });
    // Unknown alert ids are ignored, for example a second choice on an alert that is already
    // closed.
    if (it == alerts_.end()) {
        return;
    }
    Task handler;
    // An out-of-range action index closes the alert without running any handler. The handler is
    // copied before erase because erase invalidates `it`.
    if (actionIndex < it->actions.size()) {
        handler = it->actions[actionIndex].handler;
    }
    alerts_.erase(it);
    setNeedsUpdate();
    if (handler) {
        // The dialog closes first; the handler runs in a later turn.
        mainQueue_->async(std::move(handler));
    }
    if (alerts_.empty()) {
        // Waiting tasks are queued after the handler, so they run after it. std::exchange empties
        // the list before queueing.
        for (auto& waiting : std::exchange(whenNoAlert_, {})) {
            mainQueue_->async(std::move(waiting));
        }
    }
}

void Window::whenNoAlertIsShown(Task task) {
    if (alerts_.empty()) {
        mainQueue_->async(std::move(task));
    } else {
        whenNoAlert_.push_back(std::move(task));
    }
}

void Window::setControlNames(nlohmann::json names) {
    controlNames_ = std::move(names);
    setNeedsUpdate();
}

void Window::setRightToLeft(bool rtl) {
    rtl_ = rtl;
    setNeedsUpdate();
}

std::shared_ptr<Screen> Window::visibleScreen() const {
    auto screen = root_;
    // At each level a presented screen wins first, then a stack's top, then a tab's selection.
    // Example: tabs, whose selected stack has top A, and A presents B: B is returned. An empty
    // stack or a tab container with no selection returns the container itself.
    while (screen) {
        if (auto presented = screen->presentedScreen()) {
            screen = presented;
            continue;
        }
        if (auto nav = std::dynamic_pointer_cast<NavigationStack>(screen)) {
            auto top = nav->topScreen();
            if (!top) {
                return nav;
            }
            // A screen presented from a stack's child is found through the child.
            screen = top;
            continue;
        }
        if (auto tabs = std::dynamic_pointer_cast<TabContainer>(screen)) {
            auto selected = tabs->selectedScreen();
            if (!selected) {
                return tabs;
            }
            screen = selected;
            continue;
        }
        return screen;
    }
    return nullptr;
}

nlohmann::json Window::snapshot(SnapshotDetail detail) const {
    nlohmann::json tips = nlohmann::json::array();
    for (const auto& t : tips_) {
        // A tip's duration is not published; only the timer uses it.
        tips.push_back({{"id", t.id}, {"text", t.text}, {"offsetY", t.offsetY}, {"width", t.width}});
    }
    nlohmann::json alerts = nlohmann::json::array();
    for (const auto& a : alerts_) {
        nlohmann::json actions = nlohmann::json::array();
        for (const auto& action : a.actions) {
            actions.push_back({{"title", action.title},
                               {"style", action.style == AlertActionStyle::Cancel        ? "cancel"
                                         : action.style == AlertActionStyle::Destructive ? "destructive"
                                                                                         : "default"}});
        }
        alerts.push_back({{"id", a.id},
                          {"title", a.title},
                          {"message", a.message},
                          {"actionSheet", a.actionSheet},
                          {"actions", std::move(actions)}});
    }
    nlohmann::json node = {
        {"visible", visible_},     {"width", size_.width},
        {"height", size_.height},  {"safeArea", {{"top", safeArea_.top}, {"bottom", safeArea_.bottom}}},
        {"rightToLeft", rtl_},     {"root", root_ ? root_->snapshot(detail) : nlohmann::json(nullptr)},
        {"tips", std::move(tips)}, {"alerts", std::move(alerts)}};
    node["controlNames"] = controlNames_;
    node["loading"] = loading_ ? nlohmann::json{{"text", loading_->text},
                                                {"maxLines", loading_->maxLines},
                                                {"margin", loading_->margin}}
                               : nlohmann::json(nullptr);
    return node;
}

namespace {

// Every screen on the window: containers, their children and what each presents.
void collectScreens(const std::shared_ptr<Screen>& screen, std::vector<std::shared_ptr<Screen>>& out) {
    // Preorder: the screen, its children, then its presentation chain. This matches the order
    // findScreen searches.
    if (!screen) {
        return;
    }
    out.push_back(screen);
    for (const auto& child : screen->children()) {
        collectScreens(child, out);
    }
    collectScreens(screen->presentedScreen(), out);
}

}  // namespace

namespace {

// The rows at `path` in `state`, or null when the path is not one or leads nowhere.
const nlohmann::json* rowsAt(const nlohmann::json& state, const std::string& path) {
    try {
        // A path that is not a valid JSON pointer (one not starting with "/") throws, and that
        // case is reported as null.
        const nlohmann::json::json_pointer pointer(path);
        return state.contains(pointer) ? &state.at(pointer) : nullptr;
    } catch (const nlohmann::json::exception&) {
        return nullptr;
    }
}

// Whether `a` equals `b`, taking every node of `b` in `skipped` for equal (the keyed lists, compared
// row by row on their own).
bool equalApartFrom(const nlohmann::json& a, const nlohmann::json& b,
                    const std::vector<const nlohmann::json*>& skipped) {
    // Skipped nodes are matched by address in `b`, so the pointers must point into `b` itself;
    // stateChanged passes pointers into `after`.
    if (!skipped.empty() && std::find(skipped.begin(), skipped.end(), &b) != skipped.end()) {
        return true;
    }
    if (a.type() != b.type()) {
        // Differing types fall back to json ==, which treats 2 and 2.0 as equal.
        return a == b;  // (a whole number and a fraction of the same value are equal)
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        // The walk pairs keys in step; this holds because nlohmann::json keeps object keys sorted.
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (i.key() != j.key() || !equalApartFrom(*i, *j, skipped)) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!equalApartFrom(a[i], b[i], skipped)) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

// Compares a screen's new state with the one published before: false when they are equal. Each keyed
// list is compared row by row once, the rows that differ noted in `changes` for the list models.
bool stateChanged(const nlohmann::json& before, const nlohmann::json& after,
                  const std::vector<KeyedList>& lists, std::vector<KeyedListChanges>& changes) {
    bool changed = false;
    std::vector<const nlohmann::json*> skipped;
    // changes has one entry per list in the same order. A list that cannot be resolved keeps a
    // default entry whose before is null.
    changes.resize(lists.size());
    for (std::size_t l = 0; l < lists.size(); ++l) {
        const auto* oldRows = rowsAt(before, lists[l].path);
        const auto* newRows = rowsAt(after, lists[l].path);
        if (!oldRows || !newRows || !oldRows->is_array() || !newRows->is_array()) {
            continue;  // compared with the rest of the state below
        }
        if (std::find(skipped.begin(), skipped.end(), newRows) != skipped.end()) {
            continue;  // the same list named twice
        }
        auto& change = changes[l];
        change.before = oldRows;
        // Example: 3 rows before and after, with only row 1 different, gives sameLength with
        // changedRows {1}. Lengths 3 and 4 give changed, with sameLength false and no rows listed.
        if (oldRows->size() == newRows->size()) {
            change.sameLength = true;
            for (std::size_t i = 0; i < newRows->size(); ++i) {
                if ((*oldRows)[i] != (*newRows)[i]) {
                    change.changedRows.push_back(i);
                }
            }
            changed = changed || !change.changedRows.empty();
        } else {
            changed = true;
        }
        // The new rows are now skipped by equalApartFrom, so each list is compared only once.
        skipped.push_back(newRows);
    }
    return changed || !equalApartFrom(before, after, skipped);
}

}  // namespace

WindowPublication Window::publish() {
    mainQueue_->checkMain("Window::publish");
    WindowPublication publication;
    auto structure = snapshot(SnapshotDetail::StructureOnly);
    // Structure goes out only when it differs from what was last published, and always on the
    // first call.
    if (!publishedStructure_ || *publishedStructure_ != structure) {
        publishedStructure_ = structure;
        publication.structure = std::move(structure);
    }
    std::vector<std::shared_ptr<Screen>> screens;
    collectScreens(root_, screens);
    std::map<std::uint64_t, StateSnapshot> states;
    for (const auto& screen : screens) {
        // Published states are shared, never copied: the window keeps this one to compare the next
        // with, and the front end's list models keep their rows in it.
        StateSnapshot state(screen->viewState());
        const auto before = publishedStates_.find(screen->screenId());
        if (before == publishedStates_.end()) {
            // A screen new to the front end gets previous null and no list changes.
            publication.states.push_back({screen->screenId(), state, screen->keyedLists(), nullptr, {}});
        } else {
            auto lists = screen->keyedLists();
            std::vector<KeyedListChanges> changes;
            if (stateChanged(*before->second, *state, lists, changes)) {
                publication.states.push_back({screen->screenId(), state, std::move(lists),
                                              before->second.shared(), std::move(changes)});
            }
        }
        // Every current state is stored, published or not, so the next comparison is against the
        // latest state.
        states.emplace(screen->screenId(), std::move(state));
    }
    // Ids published before that no longer appear on the window are reported as removed.
    for (const auto& [id, state] : publishedStates_) {
        if (!states.contains(id)) {
            publication.removedScreens.push_back(id);
        }
    }
    publishedStates_ = std::move(states);
    return publication;
}

void Window::forgetPublished() {
    // The next publish then sends the structure and every state again, as on the first call.
    publishedStructure_.reset();
    publishedStates_.clear();
}

void Window::dispatchGesture(std::uint64_t screenId, const std::string& action, const nlohmann::json& args) {
    if (!root_) {
        return;
    }
    // Unknown ids are ignored, for example a gesture on a screen that has already left.
    if (auto screen = root_->findScreen(screenId)) {
        screen->handleGesture(action, args);
    }
}

bool Window::goBack() {
    if (!alerts_.empty() || loading_) {
        return false;
    }
    const auto visible = visibleScreen();
    if (!visible || visible->presentingScreen()) {
        return false;  // a presented screen is closed by its own controls, not by the edge swipe
    }
    const auto nav = visible->navigationController();
    // The visible screen must itself be the stack's top, and the stack must hold two or more
    // screens. The pop is then handed to the stack's "swipeBack" gesture.
    if (!nav || !nav->canSwipeBack() || nav->topScreen() != visible) {
        return false;
    }
    nav->handleGesture("swipeBack", nlohmann::json::object());
    return true;
}

bool Window::escape() {
    if (!alerts_.empty()) {
        // Only the most recently shown alert is considered, and its first cancel action is chosen.
        const auto& alert = alerts_.back();
        for (std::size_t i = 0; i < alert.actions.size(); ++i) {
            if (alert.actions[i].style == AlertActionStyle::Cancel) {
                chooseAlertAction(alert.id, i);
                return true;
            }
        }
        return false;  // an alert without a cancel action waits for a choice
    }
    // While loading is up, Escape does nothing.
    if (loading_) {
        return false;
    }
    if (const auto visible = visibleScreen(); visible && visible->handleEscape()) {
        return true;
    }
    return goBack();
}

void Window::setSize(Size size) {
    // An unchanged size schedules no update; the safe area stays as given at creation.
    if (size.width == size_.width && size.height == size_.height) {
        return;
    }
    size_ = size;
    setNeedsUpdate();
}

void Window::setChangeHandler(std::function<void()> handler) {
    onChange_ = std::move(handler);
    setNeedsUpdate();
}

void Window::setNeedsUpdate() {
    // Without a handler nothing is scheduled. Changes made before setChangeHandler are covered
    // because that call itself schedules an update.
    if (updateScheduled_ || !onChange_) {
        return;
    }
    updateScheduled_ = true;
    std::weak_ptr<Window> weak = weak_from_this();
    mainQueue_->async([weak] {
        if (auto self = weak.lock()) {
            // The flag is cleared before the handler runs, so changes made inside the handler
            // schedule another turn.
            self->updateScheduled_ = false;
            if (self->onChange_) {
                self->onChange_();
            }
        }
    });
}

}  // namespace platform::ui
