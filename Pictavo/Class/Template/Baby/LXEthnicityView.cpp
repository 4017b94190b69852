/*
 * Maps the gender and ethnicity cases to text and builds the state of the ethnicity picker grid.
 * The picker holds the six cases in a fixed order. selectItem changes the chosen case, counts a
 * reload and tells the callback. viewState then derives each cell's label and colours from whether
 * that cell equals the chosen case.
 */
#include "Pictavo/Class/Template/Baby/LXEthnicityView.h"

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

std::string LXGenderTitle(LXGenderType gender) {
    switch (gender) {
        case LXGenderType::Random:
            return "Random";
        case LXGenderType::Girl:
            return "Girl";
        case LXGenderType::Boy:
            return "Boy";
    }
    // Reached only for a value outside the enum's cases, such as a cast integer, which reads as
    // "Random".
    return "Random";
}

std::string LXEthnicityPickerLabel(LXEthnicityType type) {
    switch (type) {
        case LXEthnicityType::caucasian:
            return "Caucasian";
        case LXEthnicityType::asian:
            return "Asian";
        case LXEthnicityType::black:
            return "Black";
        case LXEthnicityType::hispanic:
            return "Hispanic";
        case LXEthnicityType::middleEastern:
            return "Middle Eastern";
        case LXEthnicityType::other:
            return "Other";
    }
    // Values outside the enum read as "Other".
    return "Other";
}

std::string LXEthnicityRaceValue(LXEthnicityType type) {
    switch (type) {
        case LXEthnicityType::caucasian:
            return "caucasian";
        case LXEthnicityType::asian:
            return "asian";
        case LXEthnicityType::black:
            // These are a vocabulary of their own: for black and middleEastern the sent value is
            // not the lower-cased picker label.
            return "afro-descendant";
        case LXEthnicityType::hispanic:
            return "hispanic";
        case LXEthnicityType::middleEastern:
            return "arabian";
        case LXEthnicityType::other:
            return "other";
    }
    // Values outside the enum are sent as "other".
    return "other";
}

std::string LXEthnicityEventLabel(LXEthnicityType type) {
    // The logged text is the picker label itself, so renaming a cell also changes what the event
    // records.
    return LXEthnicityPickerLabel(type);
}

void LXEthnicityView::selectItem(std::size_t index) {
    // The index is the cell's position in dataArray. An index of 6 or more changes nothing: no
    // reload and no callback.
    if (index >= dataArray.size()) {
        return;
    }
    selectType = dataArray[index];
    // Tapping the already chosen cell still counts a reload and calls the callback again.
    ++reloads_;
    if (callback) {
        callback(selectType);
    }
}

nlohmann::json LXEthnicityView::viewState() const {
    auto cells = nlohmann::json::array();
    for (const auto type : dataArray) {
        // dataArray holds each case once, so exactly one cell is selected. With the default
        // selectType of other, that is the last cell.
        const bool selected = type == selectType;
        const char* color = selected ? kSelectedColor : kUnselectedColor;
        cells.push_back({{"label", LXEthnicityPickerLabel(type)},
                         {"selected", selected},
                         {"borderColor", color},
                         {"borderOpacity", selected ? 1.0 : 0.3},
                         {"backgroundColor", selected ? kSelectedColor : "transparent"},
                         {"backgroundOpacity", selected ? 0.15 : 0.0},
                         {"textColor", color}});
    }
    // The layout numbers go out unchanged; the front end lays the cells out from them.
    return {{"icon", "ic_baby_ethnicity"},
            {"title", LXLocalizedString("Select Ethnicity")},
            {"cellHeight", kCellHeight},
            {"rowSpacing", kRowSpacing},
            {"columnSpacing", kColumnSpacing},
            {"sideInset", kSideInset},
            {"cells", cells}};
}

}  // namespace pictavo
