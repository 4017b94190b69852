#pragma once

// The row of a running task: the "ic_board_generating_bg" background, "Your AI photo is ready!" in
// grey and a fixed "93%" (16-point semibold, white) 12 points from the trailing edge.

#include "Pictavo/Class/Board/View/LXBoardBaseCell.h"

namespace pictavo {

class LXBoardgeneratingCell : public LXBoardBaseCell {
  public:
    static constexpr const char* kPercentText = "93%";
    static constexpr double kPercentTrailing = 12;
    static constexpr double kPercentFontSize = 16;

    using LXBoardBaseCell::LXBoardBaseCell;

    std::string description() const override;
    nlohmann::json toJson() const override;

    const char* cellName() const override { return "generating"; }

  protected:
    const char* descriptionColor() const override { return "#A1A1A1"; }
    const char* backgroundImage() const override { return "ic_board_generating_bg"; }
};

}  // namespace pictavo
