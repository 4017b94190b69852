/*
 * Supplies the running-task row's description and adds its fixed percent text to the base row's
 * JSON.
 */
#include "Pictavo/Class/Board/View/LXBoardgeneratingCell.h"

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

std::string LXBoardgeneratingCell::description() const {
    return LXLocalizedString("Your AI photo is ready!");
}

nlohmann::json LXBoardgeneratingCell::toJson() const {
    auto json = LXBoardBaseCell::toJson();
    json["percent"] = kPercentText;
    return json;
}

}  // namespace pictavo
