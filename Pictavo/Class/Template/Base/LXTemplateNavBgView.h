#pragma once

// The top bar of the photo guide and the creation screens: a back button, the title and two short
// accent bars telling which of the two steps the user is on.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

class LXTemplateNavBgView {
  public:
    static constexpr const char* kAccentColor = "#7451F6";
    static constexpr double kStepCornerRadius = 2;

    // Title "Before Continuing"; `step2Opacity` is 0.35 on the guide (step one of two), 1 afterwards.
    explicit LXTemplateNavBgView(double step2Opacity = 1.0) : step2Opacity_(step2Opacity) {}

    // Run by the back button.
    std::function<void()> callback;

    void backTapped() const;

    std::string title() const;
    double step1Opacity() const { return 1.0; }
    double step2Opacity() const { return step2Opacity_; }

    nlohmann::json viewState() const;

  private:
    double step2Opacity_;
};

}  // namespace pictavo
