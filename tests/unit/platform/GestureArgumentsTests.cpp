#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "Platform/ui/GestureArguments.h"
#include "Platform/ui/TabContainer.h"

namespace {

using nlohmann::json;
using platform::ui::gestureIndex;
using platform::ui::gestureNumber;

struct IndexCase {
    const char* what;
    json value;
    std::optional<std::size_t> expected;
};

TEST(GestureArguments, IndexIsAWholeNonNegativeNumberInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<IndexCase> cases = {
        {"whole number", 3, 3},
        {"zero", 0, 0},
        {"unsigned", json(std::uint64_t{7}), 7},
        {"whole float", 3.0, 3},
        {"largest index", 2147483647, 2147483647},
        {"largest index as float", 2147483647.0, 2147483647},
        {"negative", -1, std::nullopt},
        {"negative float", -1.0, std::nullopt},
        {"negative zero", -0.0, 0},
        {"fraction", 2.5, std::nullopt},
        {"huge double", 1e300, std::nullopt},
        {"just past the range", 2147483648.0, std::nullopt},
        {"huge integer", json(std::uint64_t{1} << 63), std::nullopt},
        {"huge negative integer", json(std::numeric_limits<std::int64_t>::min()), std::nullopt},
        {"not a number", nan, std::nullopt},
        {"infinity", inf, std::nullopt},
        {"minus infinity", -inf, std::nullopt},
        {"text", "3", std::nullopt},
        {"boolean", true, std::nullopt},
        {"null", nullptr, std::nullopt},
        {"list", json::array({1}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gestureIndex(c.value), c.expected) << c.what;
        EXPECT_EQ(gestureIndex(json{{"index", c.value}}, "index"), c.expected) << c.what;
    }
    EXPECT_EQ(gestureIndex(json{{"row", 1}}, "index"), std::nullopt);
    EXPECT_EQ(gestureIndex(json::array({1}), "index"), std::nullopt);
    EXPECT_EQ(gestureIndex(json(nullptr), "index"), std::nullopt);
}

TEST(GestureArguments, NumberIsFinite) {
    EXPECT_EQ(gestureNumber(json{{"x", -3.5}}, "x"), -3.5);
    EXPECT_EQ(gestureNumber(json{{"x", 4}}, "x"), 4.0);
    EXPECT_EQ(gestureNumber(json{{"x", std::numeric_limits<double>::infinity()}}, "x"), std::nullopt);
    EXPECT_EQ(gestureNumber(json{{"x", std::nan("")}}, "x"), std::nullopt);
    EXPECT_EQ(gestureNumber(json{{"x", "4"}}, "x"), std::nullopt);
    EXPECT_EQ(gestureNumber(json{{"y", 4}}, "x"), std::nullopt);
}

// A tab container reads its "select" index by the same rule: nothing out of range selects a tab.
TEST(GestureArguments, TabContainerIgnoresIndicesThatAreNotIndices) {
    struct Leaf : platform::ui::Screen {
        std::string viewName() const override { return "Leaf"; }
    };
    auto tabs = std::make_shared<platform::ui::TabContainer>();
    tabs->setScreens({std::make_shared<Leaf>(), std::make_shared<Leaf>()}, {});
    for (const json& bad : {json(1e300), json(-1), json(1.5), json(std::nan(""))}) {
        tabs->handleGesture("select", {{"index", bad}});
        EXPECT_EQ(tabs->selectedIndex(), 0u) << bad.dump();
    }
    tabs->handleGesture("select", {{"index", 1.0}});
    EXPECT_EQ(tabs->selectedIndex(), 1u);
}

}  // namespace
