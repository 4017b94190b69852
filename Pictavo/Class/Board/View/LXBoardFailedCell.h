#pragma once

// The row of a failed task: no background image but a rounded border (radius 16, 1.5 points,
// #3D3C42), "Failed to generate, please resubmit." in red, and a delete button (48 points wide at
// the trailing edge, image insets 12) that calls deleteCallback.

#include <functional>

#include "Pictavo/Class/Board/View/LXBoardBaseCell.h"

namespace pictavo {

class LXBoardFailedCell : public LXBoardBaseCell {
  public:
    static constexpr double kCornerRadius = 16;
    static constexpr double kBorderWidth = 1.5;
    static constexpr const char* kBorderColor = "#3D3C42";
    static constexpr const char* kDeleteImage = "ic_board_failed_delete_btn";
    static constexpr double kDeleteWidth = 48;
    static constexpr double kDeleteInset = 12;

    using LXBoardBaseCell::LXBoardBaseCell;

    std::function<void()> deleteCallback;
    void deleteTapped() const;

    std::string description() const override;
    nlohmann::json toJson() const override;

    const char* cellName() const override { return "failed"; }

  protected:
    const char* descriptionColor() const override { return "#FF5C5C"; }
    const char* backgroundImage() const override { return ""; }
};

}  // namespace pictavo
