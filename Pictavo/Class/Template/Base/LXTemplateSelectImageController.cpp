/*
 * Drives the media-source sheet. The constructor fills the rows from the fixed source list, and
 * the view's gestures come in through handleGesture, which sends them to a row choice or a
 * background tap. Everything that ends the sheet goes through close, which runs at most once
 * because of `finished_`. A row's callback is copied before closing and run after, so the choice
 * is still reported if dismissing releases the controller.
 */
#include "Pictavo/Class/Template/Base/LXTemplateSelectImageController.h"

#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/Services.h"
#include "Platform/ui/GestureArguments.h"

namespace pictavo {

LXTemplateSelectImageController::LXTemplateSelectImageController()
    : dataArray(kLXTemplateSelectImageSheetTypes.begin(), kLXTemplateSelectImageSheetTypes.end()) {
    presentsOverContext = true;
    showsBackButton = false;
}

// The sheet is pinned to the bottom: in an 800-point layout its top is 800 - 324 = 476.
double LXTemplateSelectImageController::sheetTop() const {
    return layoutHeight() - kSheetHeight;
}

bool LXTemplateSelectImageController::tapShouldBegin(double y) const {
    const double top = sheetTop();
    // With the top at 476, a tap at y 400 (above the sheet) or at 720 (past 476 + 240 = 716) is
    // accepted; one at 600, over the rows, is not.
    return y < top || y > top + kCancelAreaTop;
}

void LXTemplateSelectImageController::backgroundTapped(double y) {
    if (!tapShouldBegin(y)) {
        return;
    }
    close();
}

void LXTemplateSelectImageController::selectRow(std::size_t row) {
    // A stale row index, or a choice made after the sheet has started closing, is dropped, so the
    // callback runs at most once.
    if (row >= dataArray.size() || finished_) {
        return;
    }
    const auto type = dataArray[row];
    // Keep the callback: closing may release this sheet.
    auto report = callback;
    close();
    if (report) {
        report(type);
    }
}

void LXTemplateSelectImageController::close() {
    if (finished_) {
        return;
    }
    finished_ = true;
    // Holds a strong reference until dismiss returns, since dismissing may drop the last owner of
    // this controller.
    auto keepAlive = shared_from_this();
    dismiss();
}

nlohmann::json LXTemplateSelectImageController::viewState() const {
    auto rows = nlohmann::json::array();
    for (const auto type : dataArray) {
        rows.push_back({{"title", LXLocalizedString(LXTemplateSelectImageSheetTitle(type))},
                        {"icon", LXTemplateSelectImageSheetIcon(type)}});
    }
    return {{"title", LXLocalizedString("Select Media Source")},
            {"cancel", LXLocalizedString("Cancle")},
            {"rows", rows},
            {"sheetHeight", kSheetHeight},
            {"cornerRadius", kSheetCornerRadius},
            {"rowHeight", kRowHeight},
            {"separatorInset", kSeparatorInset},
            {"backdropOpacity", kBackdropOpacity},
            {"cancelAreaTop", kCancelAreaTop}};
}

void LXTemplateSelectImageController::handleGesture(const std::string& action, const nlohmann::json& args) {
    // A gesture missing its row index or its y number falls through to the base controller.
    if (action == "select" && platform::ui::gestureIndex(args, "row")) {
        selectRow(*platform::ui::gestureIndex(args, "row"));
    } else if (action == "tap" && platform::ui::gestureNumber(args, "y")) {
        backgroundTapped(*platform::ui::gestureNumber(args, "y"));
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

// Escape acts as Cancel: the sheet closes without reporting a source, and the key is claimed.
bool LXTemplateSelectImageController::handleEscape() {
    close();
    return true;
}

}  // namespace pictavo
