#include "Pictavo/Class/Setting/LXSettingViewController.h"

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

LXSettingViewController::LXSettingViewController() {
    showsBackButton = false;
}

nlohmann::json LXSettingViewController::viewState() const {
    return {{"title", LXLocalizedString("More")}};
}

}  // namespace pictavo
