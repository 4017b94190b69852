#pragma once

// The legal pages: a Privacy / Terms switch over a plain web view (no script bridge) that loads the
// chosen page from the web-pages host with a 60-second timeout and keeps the page background black.
// Presented modally it closes with "ic_cancel_gray" (dismiss); pushed, "ic_base_pop_btn" pops it.

#include <chrono>
#include <memory>
#include <string>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Platform/WebView.h"

namespace pictavo {

class LXTermsPrivacyViewController : public LXBaseViewController, public platform::WebViewNavigationDelegate {
  public:
    static constexpr auto kLoadTimeout = std::chrono::seconds(60);
    static constexpr const char* kPrivacyPath = "inter-web/Lumora/privacy.html";
    static constexpr const char* kTermsPath = "inter-web/Lumora/terms.html";
    static constexpr const char* kBlackBackgroundScript = "document.body.style.backgroundColor='#000000'";

    LXTermsPrivacyViewController();

    std::string viewName() const override { return "LXTermsPrivacyView"; }
    // {"segments": ["Privacy", "Terms"], "selectIndex", "closeImage", "webViewId", "url"}
    nlohmann::json viewState() const override;
    // "select" {"index"}, "close", "layout".
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    bool handleEscape() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    // Sets the switch and loads its page (0 privacy, 1 terms; anything else is ignored).
    void setSelectIndex(int index);
    void close();
    // A layout pass of the view: the page background is made black again.
    void layoutPass();
    // The address of page `index` on the web-pages host.
    static std::string pageUrl(int index);
    // The web view, made on first use.
    const std::shared_ptr<platform::WebView>& webView();

    // Whether the page last asked for has finished loading.
    bool pageLoaded() const { return pageLoaded_; }

    void didFinishNavigation(const std::string& url) override;
    void didFailNavigation(const std::string& url, const platform::WebNavigationError& error) override;

    int selectIndex = 0;
    bool isPresentStyle = false;

  private:
    std::shared_ptr<platform::WebView> webView_;
    bool barWasHidden_ = false;
    bool pageLoaded_ = false;
};

}  // namespace pictavo
