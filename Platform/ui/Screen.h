#pragma once

// The screen model: plain C++ that says which screens are on the window, how they are stacked and
// presented, and what each one shows. The front end mirrors it; tests assert on it directly.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/RunTime.h"
#include "Platform/ui/ListDiff.h"

namespace platform::ui {

class Window;
class NavigationStack;
class TabContainer;

// What a snapshot holds: the screens' view states too, or only the tree (which screens, how they are
// stacked and presented) that the front end publishes apart from the states.
enum class SnapshotDetail { WithState, StructureOnly };

class Screen : public std::enable_shared_from_this<Screen> {
  public:
    Screen();
    virtual ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    std::uint64_t screenId() const { return id_; }

    // This screen, weakly, as its own class T (deriving Screen), for handlers that do nothing once
    // the screen is gone: [weak = weakSelf<LXBoardViewController>()] { if (auto self = weak.lock())
    // ... }. Empty when no shared_ptr owns the screen yet.
    template <class T>
    std::weak_ptr<T> weakSelf() {
        return std::static_pointer_cast<T>(weak_from_this().lock());
    }

    // The name of the view that renders this screen (its QML file without extension).
    virtual std::string viewName() const = 0;
    // Everything the view shows, as plain data.
    virtual nlohmann::json viewState() const { return nlohmann::json::object(); }
    // The lists in the view state whose rows carry stable keys; the front end keeps their rows
    // and scroll positions across changes.
    virtual std::vector<KeyedList> keyedLists() const { return {}; }
    // The front end's one entry for the user's gestures on this screen.
    virtual void handleGesture(const std::string& action, const nlohmann::json& args);
    // The keyboard's Escape while this screen is what the user sees: a sheet, picker or page that
    // the user can close, or a mode the user can leave, does so and returns true.
    virtual bool handleEscape() { return false; }

    // Lifecycle. viewDidLoad runs once, before the screen first appears.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return loaded_; }
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}
    virtual void didReceiveMemoryWarning() {}

    // Containment.
    std::shared_ptr<Screen> parent() const { return parent_.lock(); }
    std::shared_ptr<NavigationStack> navigationController() const;
    std::shared_ptr<TabContainer> tabBarController() const;
    virtual std::vector<std::shared_ptr<Screen>> children() const { return {}; }

    // Modal presentation (always full screen).
    void present(std::shared_ptr<Screen> screen);
    // Dismisses the screen this one presented, or this screen when it was presented itself.
    void dismiss();
    std::shared_ptr<Screen> presentedScreen() const { return presented_; }
    std::shared_ptr<Screen> presentingScreen() const { return presenting_.lock(); }

    // The window this screen is on (through its parents and presenters); null when off-screen.
    std::shared_ptr<Window> window() const;
    // True while this screen is what the user sees (on the window, top of its stack, selected tab,
    // nothing presented over it).
    bool isVisible() const;

    // Tells the window that the view state changed. The window publishes, once per turn, the
    // states that differ from what it published last.
    void setNeedsDisplay() const;

    bool hidesBottomBarWhenPushed = false;
    // When presented, the screens below stay visible through this one's transparent parts (a
    // sheet over a dimmed backdrop); otherwise a presented screen covers the window.
    bool presentsOverContext = false;

    // The subtree as the front end reads it.
    virtual nlohmann::json snapshot(SnapshotDetail detail = SnapshotDetail::WithState) const;
    std::shared_ptr<Screen> findScreen(std::uint64_t id);

  protected:
    nlohmann::json baseSnapshot(const char* kind, SnapshotDetail detail) const;

  private:
    friend class NavigationStack;
    friend class TabContainer;
    friend class Window;
    void setParent(const std::shared_ptr<Screen>& parent) { parent_ = parent; }
    void attachToWindow(const std::shared_ptr<Window>& window) { window_ = window; }

    std::uint64_t id_;
    bool loaded_ = false;
    std::weak_ptr<Screen> parent_;
    std::weak_ptr<Window> window_;  // set on the root screen only
    std::shared_ptr<Screen> presented_;
    std::weak_ptr<Screen> presenting_;
};

}  // namespace platform::ui
