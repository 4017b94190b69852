/*
 * Gives the failed row its text and delete action: description supplies the localised failure
 * text, and toJson adds the border and delete-button values to the base row's JSON.
 */
#include "Pictavo/Class/Board/View/LXBoardFailedCell.h"

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

void LXBoardFailedCell::deleteTapped() const {
    if (deleteCallback) {
        deleteCallback();
    }
}

std::string LXBoardFailedCell::description() const {
    return LXLocalizedString("Failed to generate, please resubmit.");
}

nlohmann::json LXBoardFailedCell::toJson() const {
    auto json = LXBoardBaseCell::toJson();
    json["cornerRadius"] = kCornerRadius;
    json["borderWidth"] = kBorderWidth;
    json["borderColor"] = kBorderColor;
    json["deleteImage"] = kDeleteImage;
    json["deleteWidth"] = kDeleteWidth;
    json["deleteInset"] = kDeleteInset;
    return json;
}

}  // namespace pictavo
