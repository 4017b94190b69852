#pragma once

// About Us: the launch logo, the application's name and its version. A hidden gesture (one tap that
// arms `debugOn`, then a triple tap) opens the makers' diagnostics: device and install identifiers,
// the server mode with a way into the server switch, and the analytics records waiting for upload.

#include <string>

#include "Pictavo/Class/Base/LXBaseViewController.h"

namespace pictavo {

class LXAboutUsViewController : public LXBaseViewController {
  public:
    LXAboutUsViewController();

    std::string viewName() const override { return "LXAboutUsView"; }
    // {"title", "logo", "name", "version"}
    nlohmann::json viewState() const override;
    // "tap", "tripleTap"
    void handleGesture(const std::string& action, const nlohmann::json& args) override;

    void tap() { debugOn = true; }
    // Opens the diagnostics when armed; returns whether it did.
    bool tripleTap();
    // The diagnostics dialog's text.
    static std::string diagnosticsText();

    bool debugOn = false;
};

}  // namespace pictavo
