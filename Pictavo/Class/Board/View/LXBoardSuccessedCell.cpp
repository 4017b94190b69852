/*
 * Builds the tile of a finished task. configure records the task id, title and edit mode and loads
 * the cover through LXBoardLoadCover. toJson serialises the tile from the cover's JSON, and style
 * gives the values every tile shares.
 */
#include "Pictavo/Class/Board/View/LXBoardSuccessedCell.h"

#include "Pictavo/Class/Board/View/LXBoardBaseCell.h"
#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

LXBoardSuccessedCell::LXBoardSuccessedCell(std::function<void()> onChange, int pixelWidth, int pixelHeight)
    : cover_(std::move(onChange)) {
    // Unlike the row cells, the pixel size comes straight from the caller rather than from points
    // times screen scale.
    cover_.setDecodePixelSize(pixelWidth, pixelHeight);
}

void LXBoardSuccessedCell::configure(const LXBoardModel& model, bool editing) {
    key_ = model.processID;
    title_ = model.title;
    editing_ = editing;
    LXBoardLoadCover(cover_, model);
}

void LXBoardSuccessedCell::deleteTapped() const {
    if (deleteCallback) {
        deleteCallback();
    }
}

void LXBoardSuccessedCell::longPressed() const {
    if (longPressCallback) {
        longPressCallback();
    }
}

nlohmann::json LXBoardSuccessedCell::toJson() const {
    auto json = cover_.toJson();
    json["key"] = key_;
    json["cell"] = "successed";
    json["name"] = accessibleName(title_);
    json["editing"] = editing_;
    return json;
}

std::string LXBoardSuccessedCell::accessibleName(const std::string& title) {
    std::string name = LXLocalizedString("%@, ready");
    if (const auto at = name.find("%@"); at != std::string::npos) {
        // Only the first "%@" is replaced, two characters wide. If the localised text lacks it,
        // the text is returned without the title. With "%@, ready", the title "Beach" gives
        // "Beach, ready".
        name.replace(at, 2, title.empty() ? LXLocalizedString("AI Photo") : title);
    }
    return name;
}

nlohmann::json LXBoardSuccessedCell::style() {
    return {{"placeholder", kLXImagePlaceholderName},
            {"cornerRadius", kCornerRadius},
            {"veilColor", kVeilColor},
            {"deleteImage", kDeleteImage},
            {"deleteSize", kDeleteSize},
            {"deleteInset", kDeleteInset}};
}

}  // namespace pictavo
