#pragma once

// Debug screen that switches the server mode: lists the modes, marks the current one, and on a new
// choice stores it, tells the user and ends the process so the next start uses it.

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/ui/Screen.h"

namespace pictavo {

// The screen class this one builds on.
using MZServieChangeViewControllerBase = platform::ui::Screen;

class MZServieChangeViewController : public MZServieChangeViewControllerBase {
  public:
    using Base = MZServieChangeViewControllerBase;

    // Row n stands for server mode n + 1.
    static constexpr std::array<const char*, 3> kRows{"Debug", "PreView", "Release"};
    static constexpr const char* kSwitchedTip = "切换成功 正在重启";

    std::string viewName() const override { return "MZServieChangeView"; }
    // {"rows": [...], "selectedRow": n} (-1 when no row matches the current mode).
    nlohmann::json viewState() const override;
    // "select" with {"row": n}; everything else goes to the base screen.
    void handleGesture(const std::string& action, const nlohmann::json& args) override;

    // The user picks row `row`. Picking the marked row or a row that does not exist does nothing.
    void didSelectRow(int row);
    // The marked row: the current server mode minus 1.
    int selectedRow() const;
};

}  // namespace pictavo
