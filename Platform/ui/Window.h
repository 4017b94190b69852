#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Device.h"
#include "Platform/RunTime.h"
#include "Platform/ui/Screen.h"

namespace platform::ui {

struct Tip {
    std::uint64_t id = 0;
    std::string text;
    double seconds = 2;
    double offsetY = 0;
    double width = 0;
};

struct LoadingIndicator {
    std::string text;
    int maxLines = 2;
    double margin = 20;
};

enum class AlertActionStyle { Default, Cancel, Destructive };

struct AlertAction {
    std::string title;
    AlertActionStyle style = AlertActionStyle::Default;
    Task handler;  // runs after the dialog has closed
};

struct Alert {
    std::uint64_t id = 0;
    std::string title;
    std::string message;
    std::vector<AlertAction> actions;
    bool actionSheet = false;
};

// A published view state: immutable and shared (the window keeps it to compare the next state with,
// the front end's list models keep their rows in it), never copied. Reads like the JSON it holds.
class StateSnapshot {
  public:
    StateSnapshot() : json_(std::make_shared<const nlohmann::json>()) {}
    explicit StateSnapshot(nlohmann::json state)
        : json_(std::make_shared<const nlohmann::json>(std::move(state))) {}

    const nlohmann::json& operator*() const { return *json_; }
    const nlohmann::json* operator->() const { return json_.get(); }
    operator const nlohmann::json&() const { return *json_; }  // NOLINT: reads as its JSON
    template <class Key>
    const nlohmann::json& operator[](const Key& key) const {
        return (*json_)[key];
    }
    const std::shared_ptr<const nlohmann::json>& shared() const { return json_; }

  private:
    std::shared_ptr<const nlohmann::json> json_;
};

// What the window found when it compared a keyed list with the one it published before: when both
// are lists of the same length, the indices of the rows that differ from the row at the same index
// (`sameLength`). `before` is that earlier list (inside the publication's `previous`), so a list
// model that still holds exactly those rows and finds the same keys in the same order updates only
// these rows without comparing any.
struct KeyedListChanges {
    const nlohmann::json* before = nullptr;
    bool sameLength = false;
    std::vector<std::size_t> changedRows;
};

// One screen's view state as the front end is given it.
struct ScreenStatePublication {
    std::uint64_t screenId = 0;
    StateSnapshot state;
    std::vector<KeyedList> lists;
    // The state published before this one (null for a screen new to the front end), and for each of
    // `lists` in order what changed since then.
    std::shared_ptr<const nlohmann::json> previous;
    std::vector<KeyedListChanges> listChanges;
};

// What changed on the window since the last publication: the tree (without the screens' states)
// when it changed, the states of the screens that are new or whose state changed, and the screens
// that left the window.
struct WindowPublication {
    std::optional<nlohmann::json> structure;
    std::vector<ScreenStatePublication> states;
    std::vector<std::uint64_t> removedScreens;
};

// The root window: one replaceable root screen, tips, a loading indicator and alerts above it.
// Main queue only (its root, alerts and publishing check it).
class Window : public std::enable_shared_from_this<Window> {
  public:
    static std::shared_ptr<Window> create(std::shared_ptr<MainQueue> mainQueue, Size size,
                                          EdgeInsets safeArea);

    void setRootScreen(std::shared_ptr<Screen> root);
    std::shared_ptr<Screen> rootScreen() const { return root_; }
    void makeKeyAndVisible();
    bool isKeyAndVisible() const { return visible_; }
    Size size() const { return size_; }
    EdgeInsets safeAreaInsets() const { return safeArea_; }

    // A centred tip shown for `seconds`, then removed.
    std::uint64_t showTip(const std::string& text, double seconds, double offsetY, double width);
    const std::vector<Tip>& tips() const { return tips_; }
    void hideTip(std::uint64_t id);

    void showLoading(LoadingIndicator indicator);
    void hideLoading();
    const std::optional<LoadingIndicator>& loading() const { return loading_; }

    std::uint64_t showAlert(Alert alert);
    const std::vector<Alert>& alerts() const { return alerts_; }
    // The user picks an action: the dialog closes first, then the action's handler runs.
    void chooseAlertAction(std::uint64_t alertId, std::size_t actionIndex);
    // Runs `task` in a later turn once no alert is shown any more (after the handler of the action
    // that closed the last one); in the next turn when none is shown now.
    void whenNoAlertIsShown(Task task);

    void setRightToLeft(bool rtl);
    // What a screen reader calls the controls that show no text (a back arrow, a close or a delete icon),
    // by role: {"back": "Back", ...}, in the display language; published as "controlNames".
    void setControlNames(nlohmann::json names);
    bool rightToLeft() const { return rtl_; }

    // The screen the user sees: the top of the presentation chain, through stacks and tabs.
    std::shared_ptr<Screen> visibleScreen() const;

    // The front end's entries. The snapshot holds the whole tree with every screen's state.
    nlohmann::json snapshot(SnapshotDetail detail = SnapshotDetail::WithState) const;
    // What changed since the last publication (everything, the first time or after
    // forgetPublished()); the front end calls it from the change handler.
    WindowPublication publish();
    void forgetPublished();
    void dispatchGesture(std::uint64_t screenId, const std::string& action, const nlohmann::json& args);
    // The keyboard's and the mouse's ways back, decided here rather than in a view. `goBack` pops
    // the visible screen's stack where the edge swipe would (nothing while an alert or the loading
    // indicator is up); `escape` picks the open alert's cancel action, else lets the visible screen
    // close itself (`Screen::handleEscape`), else goes back. Each returns whether anything happened.
    bool goBack();
    bool escape();
    // The front end's window changed size (in points): the screens lay out for the new size.
    void setSize(Size size);
    // Called on the main queue, once per turn, after anything on the window changed.
    void setChangeHandler(std::function<void()> handler);
    void setNeedsUpdate();

    const std::shared_ptr<MainQueue>& mainQueue() const { return mainQueue_; }

  private:
    Window(std::shared_ptr<MainQueue> mainQueue, Size size, EdgeInsets safeArea)
        : mainQueue_(std::move(mainQueue)), size_(size), safeArea_(safeArea) {}

    std::shared_ptr<MainQueue> mainQueue_;
    Size size_;
    EdgeInsets safeArea_;
    std::shared_ptr<Screen> root_;
    bool visible_ = false;
    bool rtl_ = false;
    nlohmann::json controlNames_ = nlohmann::json::object();
    std::vector<Tip> tips_;
    std::optional<LoadingIndicator> loading_;
    std::vector<Alert> alerts_;
    std::vector<Task> whenNoAlert_;
    std::uint64_t nextId_ = 1;
    bool updateScheduled_ = false;
    std::optional<nlohmann::json> publishedStructure_;
    std::map<std::uint64_t, StateSnapshot> publishedStates_;
    std::function<void()> onChange_;
};

}  // namespace platform::ui
