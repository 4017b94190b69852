#pragma once

// A full-width row of the Board for a task that has not finished: a background filling the row, the
// task's cover (aspect-fill, 23 x 33 points, corner radius 6, 12.5 points from the leading edge,
// vertically centred, the placeholder until a cover loads), its name (12-point semibold, white) and
// a description (10-point regular) that the derived rows set.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Class/Board/Model/LXBoardModel.h"
#include "Pictavo/Class/Design/View/LXDesignPicture.h"

namespace pictavo {

// Loads `model`'s cover into `picture` unless it shows or loads that address already (a cover whose
// load failed is loaded again): a running load is cancelled first, and only a cover that forms a
// valid address is loaded (the picture keeps what it shows otherwise).
void LXBoardLoadCover(LXDesignPicture& picture, const LXBoardModel& model);

class LXBoardBaseCell {
  public:
    static constexpr double kCoverWidth = 23;
    static constexpr double kCoverHeight = 33;
    static constexpr double kCoverLeading = 12.5;
    static constexpr double kCoverCornerRadius = 6;
    static constexpr double kNameFontSize = 12;
    static constexpr double kDescriptionFontSize = 10;

    // `onChange` runs when the cover arrives; `screenScale` sizes the cover's decoding.
    LXBoardBaseCell(std::function<void()> onChange, double screenScale);
    virtual ~LXBoardBaseCell() = default;
    LXBoardBaseCell(const LXBoardBaseCell&) = delete;
    LXBoardBaseCell& operator=(const LXBoardBaseCell&) = delete;

    // Shows `model`: its title as the name, its cover.
    void configure(const LXBoardModel& model);

    const std::string& name() const { return name_; }
    const std::string& processID() const { return key_; }
    const LXDesignPicture& cover() const { return cover_; }
    virtual std::string description() const = 0;
    // "generating" or "failed".
    virtual const char* cellName() const = 0;

    // {"key", "cell", "name", "description", "descriptionColor", "background", "picture",
    //  "placeholder", plus what the derived row adds}
    virtual nlohmann::json toJson() const;

  protected:
    virtual const char* descriptionColor() const = 0;
    // The background image's name; "" for none.
    virtual const char* backgroundImage() const = 0;

  private:
    std::string key_;
    std::string name_;
    LXDesignPicture cover_;
};

}  // namespace pictavo
