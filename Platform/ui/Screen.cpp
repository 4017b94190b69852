#include "Platform/ui/Screen.h"

#include <algorithm>
#include <atomic>

#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"

namespace platform::ui {

namespace {
std::atomic<std::uint64_t> nextScreenId{1};
}

Screen::Screen() : id_(nextScreenId++) {}
Screen::~Screen() = default;

void Screen::handleGesture(const std::string& action, const nlohmann::json&) {
    if (action == "back") {
        if (auto nav = navigationController()) {
            nav->pop();
        }
    }
}

void Screen::loadViewIfNeeded() {
    if (!loaded_) {
        loaded_ = true;
        viewDidLoad();
    }
}

std::shared_ptr<NavigationStack> Screen::navigationController() const {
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
    if (!screen) {
        return;
    }
    // Present from the top of the chain, as the platform does when something is already presented.
    if (presented_) {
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
        auto gone = std::move(presented_);
        presented_.reset();
        gone->viewWillDisappear();
        gone->presenting_.reset();
        setNeedsDisplay();
        gone->viewDidDisappear();
        return;
    }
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
    return w && w->visibleScreen().get() == this;
}

void Screen::setNeedsDisplay() const {
    if (auto w = window()) {
        w->setNeedsUpdate();
    }
}

nlohmann::json Screen::baseSnapshot(const char* kind) const {
    nlohmann::json node = {{"id", id_}, {"kind", kind}, {"view", viewName()}};
    if (presentsOverContext) {
        node["overContext"] = true;
    }
    if (presented_) {
        node["presented"] = presented_->snapshot();
    }
    return node;
}

nlohmann::json Screen::snapshot() const {
    auto node = baseSnapshot("screen");
    node["state"] = viewState();
    return node;
}

std::shared_ptr<Screen> Screen::findScreen(std::uint64_t id) {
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

// ---- NavigationStack ----

void NavigationStack::setRootScreen(std::shared_ptr<Screen> root) {
    setScreens({std::move(root)});
}

void NavigationStack::push(std::shared_ptr<Screen> screen) {
    if (!screen) {
        return;
    }
    auto previous = topScreen();
    if (previous) {
        previous->viewWillDisappear();
    }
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

std::shared_ptr<Screen> NavigationStack::pop() {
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
    if (std::find(stack_.begin(), stack_.end(), screen) == stack_.end()) {
        return;
    }
    while (stack_.size() > 1 && stack_.back() != screen) {
        pop();
    }
}

void NavigationStack::setScreens(std::vector<std::shared_ptr<Screen>> screens) {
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
    if (action == "back" || (action == "swipeBack" && canSwipeBack())) {
        pop();
    }
}

nlohmann::json NavigationStack::snapshot() const {
    auto node = baseSnapshot("navigation");
    node["barHidden"] = navigationBarHidden;
    node["canSwipeBack"] = canSwipeBack();
    node["hidesTabBar"] = stack_.size() > 1 && stack_.back()->hidesBottomBarWhenPushed;
    auto screens = nlohmann::json::array();
    for (const auto& s : stack_) {
        screens.push_back(s->snapshot());
    }
    node["screens"] = std::move(screens);
    return node;
}

// ---- TabContainer ----

void TabContainer::setScreens(std::vector<std::shared_ptr<Screen>> screens, std::vector<TabItem> items) {
    tabs_ = std::move(screens);
    items_ = std::move(items);
    items_.resize(tabs_.size());
    for (const auto& s : tabs_) {
        s->setParent(shared_from_this());
    }
    selected_ = 0;
    if (!tabs_.empty()) {
        tabs_[0]->loadViewIfNeeded();
    }
    setNeedsDisplay();
}

std::shared_ptr<Screen> TabContainer::selectedScreen() const {
    return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void TabContainer::select(std::size_t index) {
    if (index >= tabs_.size()) {
        return;
    }
    if (index != selected_) {
        auto previous = selectedScreen();
        previous->viewWillDisappear();
        selected_ = index;
        tabs_[index]->loadViewIfNeeded();
        tabs_[index]->viewWillAppear();
        setNeedsDisplay();
        previous->viewDidDisappear();
        tabs_[index]->viewDidAppear();
    }
    if (onSelect_) {
        onSelect_(index);
    }
}

void TabContainer::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "select" && args.is_object() && args.contains("index") &&
        args["index"].is_number_integer() && args["index"].get<long long>() >= 0) {
        select(static_cast<std::size_t>(args["index"].get<long long>()));
    }
}

nlohmann::json TabContainer::snapshot() const {
    auto node = baseSnapshot("tabs");
    node["selectedIndex"] = selected_;
    node["appearance"] = {{"height", appearance.height},
                          {"backgroundColor", appearance.backgroundColor},
                          {"tintColor", appearance.tintColor},
                          {"selectedTitleColor", appearance.selectedTitleColor},
                          {"unselectedTitleColor", appearance.unselectedTitleColor},
                          {"unselectedItemTintColor", appearance.unselectedItemTintColor}};
    auto tabs = nlohmann::json::array();
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const auto& item = items_[i];
        tabs.push_back({{"title", item.title},
                        {"image", item.image},
                        {"selectedImage", item.selectedImage},
                        {"imageInset", item.imageInset},
                        {"screen", tabs_[i]->snapshot()}});
    }
    node["tabs"] = std::move(tabs);
    return node;
}

}  // namespace platform::ui
