#pragma once

// The media-source sheet: over a dimmed backdrop, a bottom sheet with the title "Select Media
// Source", one row per source and "Cancle". It reports exactly one source or none: a row closes the
// sheet and then runs `callback` with the row's source; a tap above the sheet, or in its bottom part
// (the "Cancle" label), closes it and reports nothing.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Pictavo/Class/Template/Base/LXTemplateSelectImageSheetType.h"

namespace pictavo {

class LXTemplateSelectImageController : public LXBaseViewController {
  public:
    static constexpr double kSheetHeight = 324;
    static constexpr double kSheetCornerRadius = 20;
    static constexpr double kRowHeight = 60;
    static constexpr double kSeparatorInset = 27;
    static constexpr double kBackdropOpacity = 0.6;
    // A tap on the sheet itself counts only this far below the sheet's top.
    static constexpr double kCancelAreaTop = 240;

    LXTemplateSelectImageController();

    std::string viewName() const override { return "LXTemplateSelectImageView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    bool handleEscape() override;

    // Whether the screen's tap gesture may begin at window height `y`: above the sheet, or more than
    // 240 points below the sheet's top.
    bool tapShouldBegin(double y) const;
    // The screen's tap gesture (when it may begin): closes the sheet, reports nothing.
    void backgroundTapped(double y);
    // A row: closes the sheet, then reports the row's source. Rows out of range do nothing.
    void selectRow(std::size_t row);

    double sheetTop() const;

    std::function<void(LXTemplateSelectImageSheetType)> callback;
    const std::vector<LXTemplateSelectImageSheetType> dataArray;

  private:
    void close();
    bool finished_ = false;
};

}  // namespace pictavo
