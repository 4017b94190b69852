/*
 * Shows the Privacy and Terms pages in one web view, which is created on first use with this
 * controller as its navigation delegate. setSelectIndex chooses the page, clears pageLoaded_ and
 * starts the load. didFinishNavigation sets pageLoaded_ again and reapplies the black background
 * through layoutPass. The navigation bar's hidden state is saved on appear and restored on
 * disappear. Closing dismisses or pops, depending on isPresentStyle.
 */
#include "Pictavo/Class/Setting/LXTermsPrivacyViewController.h"

#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/ui/GestureArguments.h"
#include "Platform/ui/NavigationStack.h"

namespace pictavo {

LXTermsPrivacyViewController::LXTermsPrivacyViewController() {
    showsBackButton = false;
    // The tab bar is hidden while this screen is on the stack.
    hidesBottomBarWhenPushed = true;
}

std::string LXTermsPrivacyViewController::pageUrl(int index) {
    std::string base = LXServerConfiger::shareInstance().getServerUrl("WebPages");
    // A separator is added only when it is missing, so a base of host/x and a base of host/x/ both
    // become host/x/ before the path. An empty base gets no slash, and the bare path is returned.
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    // Only index 1 chooses Terms; every other value, 0 included, chooses Privacy.
    return base + (index == 1 ? kTermsPath : kPrivacyPath);
}

const std::shared_ptr<platform::WebView>& LXTermsPrivacyViewController::webView() {
    // With no web-view service, nothing is made and the returned pointer stays null, so callers
    // must check it. The delegate is this controller reached through shared_from_this, which
    // requires the controller to be owned by a shared_ptr before the first call.
    if (!webView_ && platform::services().webViews) {
        webView_ = platform::services().webViews->makeWebView(platform::WebViewKind::visible);
        webView_->setNavigationDelegate(
            std::dynamic_pointer_cast<LXTermsPrivacyViewController>(shared_from_this()));
    }
    return webView_;
}

nlohmann::json LXTermsPrivacyViewController::viewState() const {
    return {{"segments", {LXLocalizedString("Privacy"), LXLocalizedString("Terms")}},
            {"selectIndex", selectIndex},
            {"closeImage", isPresentStyle ? "ic_cancel_gray" : "ic_base_pop_btn"},
            {"webViewId", webView_ ? webView_->viewId() : 0}};
}

void LXTermsPrivacyViewController::viewDidLoad() {
    // Loads the page of the current selectIndex, which is Privacy (0) unless it was set before
    // loading.
    setSelectIndex(selectIndex);
}

void LXTermsPrivacyViewController::viewWillAppear() {
    if (auto nav = navigationController()) {
        // Saves the bar's hidden state before hiding it, so that viewWillDisappear can restore
        // exactly what was there.
        barWasHidden_ = nav->navigationBarHidden;
        nav->navigationBarHidden = true;
    }
}

void LXTermsPrivacyViewController::viewWillDisappear() {
    if (auto nav = navigationController()) {
        nav->navigationBarHidden = barWasHidden_;
    }
}

void LXTermsPrivacyViewController::setSelectIndex(int index) {
    if (index != 0 && index != 1) {
        return;
    }
    selectIndex = index;
    // Cleared before the load, so pageLoaded reports false until the new page finishes. Selecting
    // the index already shown still reloads it.
    pageLoaded_ = false;
    if (const auto& view = webView()) {
        view->load(pageUrl(index), kLoadTimeout);
    }
    // The switch is redrawn even when there is no web view to load into.
    setNeedsDisplay();
}

void LXTermsPrivacyViewController::close() {
    if (isPresentStyle) {
        dismiss();
    } else if (auto nav = navigationController()) {
        nav->pop();
    }
}

void LXTermsPrivacyViewController::layoutPass() {
    if (webView_) {
        // Runs on every layout pass and on every finished load; the script's result is not used.
        webView_->evaluateScript(kBlackBackgroundScript, nullptr);
    }
}

void LXTermsPrivacyViewController::didFinishNavigation(const std::string&) {
    pageLoaded_ = true;
    // The finished page has been laid out anew.
    layoutPass();
}

void LXTermsPrivacyViewController::didFailNavigation(const std::string& url,
                                                     const platform::WebNavigationError& error) {
    // A failed load is only printed: pageLoaded_ stays false and nothing is shown to the user.
    platform::print("legal page " + url + " did not load: " + error.description);
}

void LXTermsPrivacyViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "select") {
        if (const auto index = platform::ui::gestureIndex(args, "index")) {
            setSelectIndex(static_cast<int>(*index));
        }
    } else if (action == "close") {
        close();
    } else if (action == "layout") {
        layoutPass();
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

bool LXTermsPrivacyViewController::handleEscape() {
    close();
    // Escape is always consumed here, and it closes the screen the same way the close button does.
    return true;
}

}  // namespace pictavo
