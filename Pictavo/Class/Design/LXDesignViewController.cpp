#include "Pictavo/Class/Design/LXDesignViewController.h"

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

LXDesignViewController::LXDesignViewController() { showsBackButton = false; }

nlohmann::json LXDesignViewController::viewState() const { return {{"title", LXLocalizedString("AI Design")}}; }

}  // namespace pictavo
