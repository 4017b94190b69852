#pragma once

// The base of every screen: black background, portrait only, a white or dark navigation-bar look,
// a back button that pops, centred tips and a loading indicator over the screen (always on the
// main queue), and the image cache cleared on a memory warning.

#include <string>

#include "Platform/ui/Screen.h"

namespace pictavo {

enum class LXNavigationBarStyle { White, Dark };

class LXBaseViewController : public platform::ui::Screen {
  public:
    // Shows `text` as a centred tip over the window for `seconds` (2 unless stated).
    void showTip(const std::string& text, int offsetY = 0, double seconds = 2) const;
    // The application's toast: `english` looked up in the display language, shown for 4 seconds.
    void showToast(const std::string& english) const;
    void showLoading(const std::string& text = "") const;
    void hideLoading() const;

    void didReceiveMemoryWarning() override;

    // The height, in points, the screen is laid out in: its window's (a desktop window may be shorter
    // than the phone), else the device's screen.
    double layoutHeight() const;

    LXNavigationBarStyle navigationBarStyle = LXNavigationBarStyle::Dark;
    // Localised title shown in the navigation bar; empty for none.
    std::string title;
    bool showsBackButton = true;

    nlohmann::json snapshot(
        platform::ui::SnapshotDetail detail = platform::ui::SnapshotDetail::WithState) const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
};

}  // namespace pictavo
