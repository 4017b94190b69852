/*
 * Draws a tip on a window, 40 points narrower than the window.
 */
#include "Pictavo/Class/Base/LXTipView.h"

namespace pictavo {

void LXTipView::show(platform::ui::Window& window, int offsetY) const {
    window.showTip(text_, seconds_, offsetY, window.size().width - 40);
}

}  // namespace pictavo
