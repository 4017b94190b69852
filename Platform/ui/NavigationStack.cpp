/*
 * Manages a stack of screens. `push` and `pop` send the outgoing screen's and incoming screen's
 * will-events before the stack changes and their did-events after it, with `setNeedsDisplay`
 * called in between. The stack's own appearance events go only to the top screen. The root screen
 * is never popped, and `snapshot` lists the screens from bottom to top.
 */
#include "Platform/ui/NavigationStack.h"

#include <algorithm>

namespace platform::ui {

void NavigationStack::setRootScreen(std::shared_ptr<Screen> root) {
    setScreens({std::move(root)});
}

void NavigationStack::push(std::shared_ptr<Screen> screen) {
    // A null screen is ignored.
    if (!screen) {
        return;
    }
    auto previous = topScreen();
    if (previous) {
        previous->viewWillDisappear();
    }
    // `shared_from_this` requires the stack itself to be owned by a `shared_ptr`.
    screen->setParent(shared_from_this());
    screen->loadViewIfNeeded();
    screen->viewWillAppear();
    stack_.push_back(screen);
    setNeedsDisplay();
    if (previous) {
        previous->viewDidDisappear();
    }
    screen->viewDidAppear();
}

void NavigationStack::viewWillAppear() {
    if (auto top = topScreen()) {
        top->viewWillAppear();
    }
}

void NavigationStack::viewDidAppear() {
    if (auto top = topScreen()) {
        top->viewDidAppear();
    }
}

void NavigationStack::viewWillDisappear() {
    if (auto top = topScreen()) {
        top->viewWillDisappear();
    }
}

void NavigationStack::viewDidDisappear() {
    if (auto top = topScreen()) {
        top->viewDidDisappear();
    }
}

std::shared_ptr<Screen> NavigationStack::pop() {
    // With fewer than two screens, nothing is popped and null is returned.
    if (stack_.size() < 2) {
        return nullptr;
    }
    auto gone = stack_.back();
    gone->viewWillDisappear();
    stack_.pop_back();
    stack_.back()->viewWillAppear();
    setNeedsDisplay();
    gone->viewDidDisappear();
    stack_.back()->viewDidAppear();
    return gone;
}

void NavigationStack::popToRoot() {
    while (stack_.size() > 1) {
        pop();
    }
}

void NavigationStack::popTo(const std::shared_ptr<Screen>& screen) {
    // A screen not in the stack pops nothing. Otherwise screens are popped one at a time, so each
    // screen passed on the way briefly gets appear events as it becomes the top.
    if (std::find(stack_.begin(), stack_.end(), screen) == stack_.end()) {
        return;
    }
    while (stack_.size() > 1 && stack_.back() != screen) {
        pop();
    }
}

void NavigationStack::setScreens(std::vector<std::shared_ptr<Screen>> screens) {
    // Null entries are dropped. Only the new top is loaded and sent appear events; the screens
    // being replaced get no disappear events.
    std::erase(screens, nullptr);
    stack_ = std::move(screens);
    for (const auto& s : stack_) {
        s->setParent(shared_from_this());
    }
    if (!stack_.empty()) {
        stack_.back()->loadViewIfNeeded();
        stack_.back()->viewWillAppear();
        stack_.back()->viewDidAppear();
    }
    setNeedsDisplay();
}

void NavigationStack::handleGesture(const std::string& action, const nlohmann::json&) {
    // `back` always pops, while `swipeBack` pops only when `canSwipeBack` allows it.
    if (action == "back" || (action == "swipeBack" && canSwipeBack())) {
        pop();
    }
}

nlohmann::json NavigationStack::snapshot(SnapshotDetail detail) const {
    auto node = baseSnapshot("navigation", detail);
    node["barHidden"] = navigationBarHidden;
    node["canSwipeBack"] = canSwipeBack();
    // Only a pushed screen, never the root, can hide the tab bar.
    node["hidesTabBar"] = stack_.size() > 1 && stack_.back()->hidesBottomBarWhenPushed;
    auto screens = nlohmann::json::array();
    for (const auto& s : stack_) {
        screens.push_back(s->snapshot(detail));
    }
    node["screens"] = std::move(screens);
    return node;
}

}  // namespace platform::ui
