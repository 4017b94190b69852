#pragma once

// One cell of the home tag bar: the tag's name, and the selected look (a 1.5-point border) when its
// tag is the bar's selected tag.

#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Class/Design/Model/LXTagModel.h"

namespace pictavo {

class LXDesignTagCell {
  public:
    static constexpr double kSelectedBorderWidth = 1.5;

    void configure(const LXTagModel& tag, bool selected) {
        key = tag.tagID;
        title = tag.tagName;
        this->selected = selected;
    }

    // {"key" (the tag id), "title", "selected", "borderWidth"}
    nlohmann::json toJson() const {
        return {{"key", key},
                {"title", title},
                {"selected", selected},
                {"borderWidth", selected ? kSelectedBorderWidth : 0.0}};
    }

    std::string key;
    std::string title;
    bool selected = false;
};

}  // namespace pictavo
