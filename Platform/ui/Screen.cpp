/*
 * Gives every screen a unique id, a one-time load, and a way to find its enclosing stack, tab
 * container and window by walking weak parent and presenter links. It also runs modal presentation
 * chains and builds snapshots and id lookups over a subtree. Containers set parent links, and only
 * the root holds a window link. present and dismiss call the lifecycle hooks around
 * setNeedsDisplay, which leads the window to schedule its next update.
 */
#include "Platform/ui/Screen.h"

#include <atomic>

#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"

namespace platform::ui {

namespace {
// Shared by all screens; atomic so that screens built on different threads still draw distinct
// ids, the first screen getting 1.
std::atomic<std::uint64_t> nextScreenId{1};
}

// The id is fixed for the screen's life; findScreen and the window's published-state map are keyed
// on it.
Screen::Screen() : id_(nextScreenId++) {}
Screen::~Screen() = default;

// The default only knows "back", which pops the nearest enclosing NavigationStack; outside a
// stack, and for any other action, nothing happens and args are ignored.
void Screen::handleGesture(const std::string& action, const nlohmann::json&) {
    if (action == "back") {
        if (auto nav = navigationController()) {
            nav->pop();
        }
    }
}

void Screen::loadViewIfNeeded() {
    // loaded_ is set before viewDidLoad runs, so a call made from inside viewDidLoad does not run
    // it a second time.
    if (!loaded_) {
        loaded_ = true;
        viewDidLoad();
    }
}

std::shared_ptr<NavigationStack> Screen::navigationController() const {
    // Follows parent links only, not presenters, so a screen presented modally over a stack does
    // not find that stack.
    for (auto p = parent(); p; p = p->parent()) {
        if (auto nav = std::dynamic_pointer_cast<NavigationStack>(p)) {
            return nav;
        }
    }
    return nullptr;
}

std::shared_ptr<TabContainer> Screen::tabBarController() const {
    for (auto p = parent(); p; p = p->parent()) {
        if (auto tabs = std::dynamic_pointer_cast<TabContainer>(p)) {
            return tabs;
        }
    }
    return nullptr;
}

void Screen::present(std::shared_ptr<Screen> screen) {
    // Presenting null does nothing.
    if (!screen) {
        return;
    }
    // Present from the top of the chain, as the platform does when something is already presented.
    if (presented_) {
        // Recurses along presented_ to the end of the chain: if A presents B, A->present(C) leaves
        // B presenting C.
        presented_->present(std::move(screen));
        return;
    }
    presented_ = screen;
    screen->presenting_ = weak_from_this();
    screen->loadViewIfNeeded();
    screen->viewWillAppear();
    setNeedsDisplay();
    screen->viewDidAppear();
}

void Screen::dismiss() {
    if (presented_) {
        // presented_ is emptied before the hooks run, while `gone` keeps the screen alive until
        // viewDidDisappear has run.
        auto gone = std::move(presented_);
        presented_.reset();
        gone->viewWillDisappear();
        gone->presenting_.reset();
        setNeedsDisplay();
        gone->viewDidDisappear();
        return;
    }
    // A presented screen that presents nothing itself asks its presenter to dismiss, which then
    // takes the first branch above.
    if (auto presenter = presentingScreen()) {
        presenter->dismiss();
        return;
    }
    // A screen inside a presented container dismisses that container.
    for (auto p = parent(); p; p = p->parent()) {
        if (p->presentingScreen()) {
            p->presentingScreen()->dismiss();
            return;
        }
    }
}

std::shared_ptr<Window> Screen::window() const {
    const Screen* s = this;
    for (;;) {
        // Only the root has window_ set, so the walk climbs parents and then presenters until it
        // reaches the root; a detached screen yields null.
        if (auto w = s->window_.lock()) {
            return w;
        }
        if (auto p = s->parent_.lock()) {
            s = p.get();
            continue;
        }
        if (auto presenter = s->presenting_.lock()) {
            s = presenter.get();
            continue;
        }
        return nullptr;
    }
}

bool Screen::isVisible() const {
    auto w = window();
    // Only the one screen picked by Window::visibleScreen counts, never the containers around it.
    return w && w->visibleScreen().get() == this;
}

void Screen::setNeedsDisplay() const {
    if (auto w = window()) {
        w->setNeedsUpdate();
    }
}

nlohmann::json Screen::baseSnapshot(const char* kind, SnapshotDetail detail) const {
    nlohmann::json node = {{"id", id_}, {"kind", kind}, {"view", viewName()}};
    if (presentsOverContext) {
        node["overContext"] = true;
    }
    // The presented subtree is nested with the same detail level, so the whole chain appears in
    // one node.
    if (presented_) {
        node["presented"] = presented_->snapshot(detail);
    }
    return node;
}

nlohmann::json Screen::snapshot(SnapshotDetail detail) const {
    auto node = baseSnapshot("screen", detail);
    if (detail == SnapshotDetail::WithState) {
        node["state"] = viewState();
    }
    return node;
}

std::shared_ptr<Screen> Screen::findScreen(std::uint64_t id) {
    // Depth-first: this screen, then children in order, then the presented chain; the first match
    // is returned.
    if (id_ == id) {
        return shared_from_this();
    }
    for (const auto& child : children()) {
        if (auto found = child->findScreen(id)) {
            return found;
        }
    }
    if (presented_) {
        return presented_->findScreen(id);
    }
    return nullptr;
}

}  // namespace platform::ui
