#pragma once

// The tile of a finished task: its cover filling the tile (aspect-fill, corner radius 12, clipped,
// decoded at the tile's size), and in edit mode a white veil at 30 % over it and a delete button
// (40 x 40 points near the top trailing corner, image insets 10). A long press on the tile calls
// longPressCallback; the delete button calls deleteCallback.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Class/Board/Model/LXBoardModel.h"
#include "Pictavo/Class/Design/View/LXDesignPicture.h"

namespace pictavo {

class LXBoardSuccessedCell {
  public:
    static constexpr double kCornerRadius = 12;
    static constexpr const char* kVeilColor = "#4DFFFFFF";  // white at 30 %
    static constexpr const char* kDeleteImage = "ic_board_cell_delete_btn";
    static constexpr double kDeleteSize = 40;
    static constexpr double kDeleteInset = 10;

    // `onChange` runs when the cover arrives; covers are decoded to cover `pixelWidth` x
    // `pixelHeight`.
    LXBoardSuccessedCell(std::function<void()> onChange, int pixelWidth, int pixelHeight);

    void configure(const LXBoardModel& model, bool editing);

    std::function<void()> deleteCallback;
    std::function<void()> longPressCallback;
    void deleteTapped() const;
    void longPressed() const;

    const std::string& processID() const { return key_; }
    bool isEditing() const { return editing_; }
    const LXDesignPicture& cover() const { return cover_; }

    // {"key", "cell": "successed", "name", "picture", "placeholder", "editing"}
    nlohmann::json toJson() const;
    // What a screen reader calls the tile of a finished task titled `title`, in the display language:
    // "<title>, ready" (an untitled task is an "AI Photo").
    static std::string accessibleName(const std::string& title);
    // What every tile shares: {"placeholder", "cornerRadius", "veilColor", "deleteImage", "deleteSize",
    // "deleteInset"}; the grid's rows carry only {"key", "name", "picture", "editing"}.
    static nlohmann::json style();

  private:
    std::string key_;
    std::string title_;
    bool editing_ = false;
    LXDesignPicture cover_;
};

}  // namespace pictavo
