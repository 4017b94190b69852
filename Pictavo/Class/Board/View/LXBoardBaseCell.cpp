/*
 * Configures and serialises the row of an unfinished task. configure copies the task's id and
 * title and passes its cover to LXBoardLoadCover. toJson starts from the cover picture's JSON and
 * adds the row's fields, asking the derived row for its text, colour and background.
 */
#include "Pictavo/Class/Board/View/LXBoardBaseCell.h"

#include <cmath>

#include "Platform/UrlLoading.h"

namespace pictavo {

void LXBoardLoadCover(LXDesignPicture& picture, const LXBoardModel& model) {
    const std::string cover = model.defaultCover.value_or("");
    if (!cover.empty() && cover == picture.url() && (!picture.picture().empty() || picture.isLoading())) {
        return;  // shown already, or loading; a cover that failed is asked for again
    }
    picture.cancelImageLoad();
    if (!cover.empty() && platform::parseUrl(cover)) {
        picture.setCacheGroup(model.processID);
        picture.setImageWithURL(cover);
    }
}

LXBoardBaseCell::LXBoardBaseCell(std::function<void()> onChange, double screenScale)
    : cover_(std::move(onChange)) {
    // The decode size is the cover's point size times the screen scale, rounded up: at scale 3, 23
    // x 33 points becomes 69 x 99 pixels.
    cover_.setDecodePixelSize(static_cast<int>(std::ceil(kCoverWidth * screenScale)),
                              static_cast<int>(std::ceil(kCoverHeight * screenScale)));
}

void LXBoardBaseCell::configure(const LXBoardModel& model) {
    key_ = model.processID;
    name_ = model.title;
    LXBoardLoadCover(cover_, model);
}

nlohmann::json LXBoardBaseCell::toJson() const {
    auto json = cover_.toJson();
    json["key"] = key_;
    json["cell"] = cellName();
    json["name"] = name_;
    json["description"] = description();
    json["descriptionColor"] = descriptionColor();
    json["background"] = backgroundImage();
    return json;
}

}  // namespace pictavo
