#include "Platform/ui/Window.h"

#include <algorithm>
#include <utility>

#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/TabContainer.h"

namespace platform::ui {

std::shared_ptr<Window> Window::create(std::shared_ptr<MainQueue> mainQueue, Size size, EdgeInsets safeArea) {
    return std::shared_ptr<Window>(new Window(std::move(mainQueue), size, safeArea));
}

void Window::setRootScreen(std::shared_ptr<Screen> root) {
    if (root_) {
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
    const auto id = nextId_++;
    tips_.push_back(Tip{id, text, seconds, offsetY, width});
    setNeedsUpdate();
    std::weak_ptr<Window> weak = weak_from_this();
    mainQueue_->asyncAfter(Duration(static_cast<long long>(seconds * 1000)), [weak, id] {
        if (auto self = weak.lock()) {
            self->hideTip(id);
        }
    });
    return id;
}

void Window::hideTip(std::uint64_t id) {
    std::erase_if(tips_, [id](const Tip& t) { return t.id == id; });
    setNeedsUpdate();
}

void Window::showLoading(LoadingIndicator indicator) {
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
    if (it == alerts_.end()) {
        return;
    }
    Task handler;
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

WindowPublication Window::publish() {
    WindowPublication publication;
    auto structure = snapshot(SnapshotDetail::StructureOnly);
    if (!publishedStructure_ || *publishedStructure_ != structure) {
        publishedStructure_ = structure;
        publication.structure = std::move(structure);
    }
    std::vector<std::shared_ptr<Screen>> screens;
    collectScreens(root_, screens);
    std::map<std::uint64_t, nlohmann::json> states;
    for (const auto& screen : screens) {
        auto state = screen->viewState();
        const auto before = publishedStates_.find(screen->screenId());
        if (before == publishedStates_.end() || before->second != state) {
            publication.states.push_back({screen->screenId(), state, screen->keyedLists()});
        }
        states.emplace(screen->screenId(), std::move(state));
    }
    for (const auto& [id, state] : publishedStates_) {
        if (!states.contains(id)) {
            publication.removedScreens.push_back(id);
        }
    }
    publishedStates_ = std::move(states);
    return publication;
}

void Window::forgetPublished() {
    publishedStructure_.reset();
    publishedStates_.clear();
}

void Window::dispatchGesture(std::uint64_t screenId, const std::string& action, const nlohmann::json& args) {
    if (!root_) {
        return;
    }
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
    if (!nav || !nav->canSwipeBack() || nav->topScreen() != visible) {
        return false;
    }
    nav->handleGesture("swipeBack", nlohmann::json::object());
    return true;
}

bool Window::escape() {
    if (!alerts_.empty()) {
        const auto& alert = alerts_.back();
        for (std::size_t i = 0; i < alert.actions.size(); ++i) {
            if (alert.actions[i].style == AlertActionStyle::Cancel) {
                chooseAlertAction(alert.id, i);
                return true;
            }
        }
        return false;  // an alert without a cancel action waits for a choice
    }
    if (loading_) {
        return false;
    }
    if (const auto visible = visibleScreen(); visible && visible->handleEscape()) {
        return true;
    }
    return goBack();
}

void Window::setSize(Size size) {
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
    if (updateScheduled_ || !onChange_) {
        return;
    }
    updateScheduled_ = true;
    std::weak_ptr<Window> weak = weak_from_this();
    mainQueue_->async([weak] {
        if (auto self = weak.lock()) {
            self->updateScheduled_ = false;
            if (self->onChange_) {
                self->onChange_();
            }
        }
    });
}

}  // namespace platform::ui
