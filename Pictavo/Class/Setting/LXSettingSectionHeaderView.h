#pragma once

// The header above a settings section: its title, 51 points high.

#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

class LXSettingSectionHeaderView {
  public:
    static constexpr double kHeight = 51;

    // {"title", "height"}
    static nlohmann::json headerState(const std::string& title);
};

}  // namespace pictavo
