#pragma once

// A centred tip: a text shown over the window for a display time, as wide as the screen less 40
// points, centred horizontally and shifted vertically by an offset.

#include <string>

#include "Platform/ui/Window.h"

namespace pictavo {

class LXTipView {
  public:
    LXTipView(std::string text, double displaySeconds) : text_(std::move(text)), seconds_(displaySeconds) {}
    // Adds the tip to the window, in front, and shows it; it hides itself after its display time.
    void show(platform::ui::Window& window, int offsetY) const;

  private:
    std::string text_;
    double seconds_;
};

}  // namespace pictavo
