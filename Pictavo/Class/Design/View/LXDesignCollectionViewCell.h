#pragma once

// One template of the home grid: its cover picture (rounded corners, placeholder while loading) and
// its name on one line. A reused cell cancels its previous picture load first.

#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Class/Design/Model/LXSubModel.h"
#include "Pictavo/Class/Design/View/LXDesignPicture.h"

namespace pictavo {

class LXDesignCollectionViewCell {
  public:
    static constexpr double kCornerRadius = 16;
    static constexpr double kNameFontSize = 12;

    // `onChange` runs when the cell's picture arrives.
    explicit LXDesignCollectionViewCell(std::function<void()> onChange = {})
        : picture_(std::move(onChange)) {}

    // Shows `model`. A cell that already shows the same cover address keeps its picture (or its
    // running load); otherwise the previous load is cancelled and the new cover loads.
    void configure(const LXSubModel& model);
    // Cancels the running picture load before the cell shows another template.
    void prepareForReuse() { picture_.cancelImageLoad(); }

    const std::string& name() const { return name_; }
    const LXDesignPicture& picture() const { return picture_; }

    // {"key" (the template id), "name", "picture", "placeholder"}
    nlohmann::json toJson() const;

  private:
    std::string key_;
    std::string name_;
    bool configured_ = false;
    LXDesignPicture picture_;
};

}  // namespace pictavo
