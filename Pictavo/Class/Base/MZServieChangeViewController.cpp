/*
 * Turns a row choice into a stored server mode and a restart. Rows map to modes by adding one, the
 * choice is written to user defaults and to LXServerConfiger, a tip is shown, and the process ends
 * after a delay so the next start reads the new mode. selectedRow both marks the row in viewState
 * and lets didSelectRow ignore a tap on the row already marked.
 */
#include "Pictavo/Class/Base/MZServieChangeViewController.h"

#include <chrono>

#include "Pictavo/Managers/LXServerConfiger.h"
#include "Platform/Services.h"
#include "Platform/ui/GestureArguments.h"
#include "Platform/ui/Window.h"

namespace pictavo {

namespace {
constexpr std::chrono::seconds kRestartDelay{2};
constexpr double kTipSeconds = 2;
}  // namespace

int MZServieChangeViewController::selectedRow() const {
    // Mode 1 gives row 0 and mode 3 gives row 2; a mode of 0, or one above the last row, gives -1,
    // so no row is marked.
    const int row = static_cast<int>(LXServerConfiger::shareInstance().serverMode()) - 1;
    return row >= 0 && row < static_cast<int>(kRows.size()) ? row : -1;
}

nlohmann::json MZServieChangeViewController::viewState() const {
    auto rows = nlohmann::json::array();
    for (const auto* row : kRows) {
        rows.push_back(row);
    }
    return {{"rows", std::move(rows)}, {"selectedRow", selectedRow()}};
}

void MZServieChangeViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "select") {
        if (const auto row = platform::ui::gestureIndex(args, "row")) {
            didSelectRow(static_cast<int>(*row));
        }
        return;
    }
    Base::handleGesture(action, args);
}

void MZServieChangeViewController::didSelectRow(int row) {
    if (row < 0 || row >= static_cast<int>(kRows.size()) || row == selectedRow()) {
        return;
    }
    auto& services = platform::services();
    const int mode = row + 1;
    // Without user defaults the mode is still set for this run, but it is not stored.
    if (services.userDefaults) {
        services.userDefaults->setInteger(kMZServerModeArchivalKey, mode);
        services.userDefaults->synchronize();
    }
    LXServerConfiger::shareInstance().setServerMode(static_cast<MZServerMode>(mode));
    setNeedsDisplay();
    if (auto window = this->window()) {
        // The tip is the window width less 40 points wide, for example 335 on a 375-point window,
        // at vertical offset 0.
        window->showTip(kSwitchedTip, kTipSeconds, 0, window->size().width - 40);
    }
    // The 2-second wait matches the tip's 2 seconds. terminate is looked up only when the delay
    // ends; if it is unset by then, the app keeps running.
    services.mainQueue->asyncAfter(kRestartDelay, [] {
        if (const auto& terminate = platform::services().terminate) {
            terminate(0);
        }
    });
}

}  // namespace pictavo
