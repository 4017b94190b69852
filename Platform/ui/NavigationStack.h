#pragma once

#include "Platform/ui/Screen.h"

namespace platform::ui {

// A navigation stack: push, pop, pop to root. A pushed screen above the root hides the tab bar when
// it asks to; the edge-swipe back gesture works only with at least two screens on the stack.
class NavigationStack : public Screen {
  public:
    void setRootScreen(std::shared_ptr<Screen> root);
    void push(std::shared_ptr<Screen> screen);
    std::shared_ptr<Screen> pop();
    void popToRoot();
    // Pops until `screen` is on top; nothing when it is not on the stack.
    void popTo(const std::shared_ptr<Screen>& screen);
    void setScreens(std::vector<std::shared_ptr<Screen>> screens);

    const std::vector<std::shared_ptr<Screen>>& screens() const { return stack_; }
    std::shared_ptr<Screen> topScreen() const { return stack_.empty() ? nullptr : stack_.back(); }
    bool canSwipeBack() const { return stack_.size() >= 2; }

    bool navigationBarHidden = false;

    // The stack appearing or disappearing as a whole (a tab switch, a presentation over it) is passed to
    // the screen on top.
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

    std::string viewName() const override { return "Navigation"; }
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    std::vector<std::shared_ptr<Screen>> children() const override { return stack_; }
    nlohmann::json snapshot(SnapshotDetail detail = SnapshotDetail::WithState) const override;

  private:
    std::vector<std::shared_ptr<Screen>> stack_;
};

}  // namespace platform::ui
