/*
 * Forwards the back tap to `callback`, and packs the localised title, the accent colour, the
 * corner radius and both step opacities into the view's state.
 */
#include "Pictavo/Class/Template/Base/LXTemplateNavBgView.h"

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

void LXTemplateNavBgView::backTapped() const {
    // With no callback assigned, a back tap does nothing.
    if (callback) {
        callback();
    }
}

std::string LXTemplateNavBgView::title() const {
    return LXLocalizedString("Before Continuing");
}

nlohmann::json LXTemplateNavBgView::viewState() const {
    return {{"title", title()},
            {"accentColor", kAccentColor},
            {"stepCornerRadius", kStepCornerRadius},
            {"step1Opacity", step1Opacity()},
            {"step2Opacity", step2Opacity()}};
}

}  // namespace pictavo
