#pragma once

// The baby's gender and ethnicity, and the ethnicity picker: a two-column grid of six cells, one of
// them chosen.

#include <array>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

enum class LXGenderType { Random = 0, Girl = 1, Boy = 2 };

// The English label of the gender button (shown and logged localised).
std::string LXGenderTitle(LXGenderType gender);

enum class LXEthnicityType {
    caucasian = 0,
    asian = 1,
    black = 2,
    hispanic = 3,
    middleEastern = 4,
    other = 5
};

inline constexpr std::array<LXEthnicityType, 6> kLXEthnicityTypes{
    LXEthnicityType::caucasian, LXEthnicityType::asian,         LXEthnicityType::black,
    LXEthnicityType::hispanic,  LXEthnicityType::middleEastern, LXEthnicityType::other};

// The label of the picker's cell, shown as it stands.
std::string LXEthnicityPickerLabel(LXEthnicityType type);
// The value sent as "race".
std::string LXEthnicityRaceValue(LXEthnicityType type);
// The English label of the "home_ethnicity_select" event (logged localised).
std::string LXEthnicityEventLabel(LXEthnicityType type);

class LXEthnicityView {
  public:
    static constexpr double kCellHeight = 56;
    static constexpr double kRowSpacing = 12;
    static constexpr double kColumnSpacing = 16;
    static constexpr double kSideInset = 16;
    static constexpr const char* kSelectedColor = "#7451F6";
    static constexpr const char* kUnselectedColor = "#A1A1A1";

    // A cell tap: selects the case, reloads and tells `callback`. Out of range does nothing.
    void selectItem(std::size_t index);

    const std::array<LXEthnicityType, 6> dataArray = kLXEthnicityTypes;
    LXEthnicityType selectType = LXEthnicityType::other;
    std::function<void(LXEthnicityType)> callback;

    int reloadCount() const { return reloads_; }
    nlohmann::json viewState() const;

  private:
    int reloads_ = 0;
};

}  // namespace pictavo
