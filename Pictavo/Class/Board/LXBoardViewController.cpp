#include "Pictavo/Class/Board/LXBoardViewController.h"

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

LXBoardViewController::LXBoardViewController() {
    showsBackButton = false;
}

nlohmann::json LXBoardViewController::viewState() const {
    return {{"title", LXLocalizedString("My Board")}};
}

}  // namespace pictavo
