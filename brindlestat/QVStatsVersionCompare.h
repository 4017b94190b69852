#pragma once

// Comparison of dotted version texts ("1.10.2").

#include <string>

namespace brindlestat {

class QVStatsVersionCompare {
  public:
    static constexpr int kLower = 0;
    static constexpr int kEqual = 1;
    static constexpr int kHigher = 2;

    // 0 when `first` is lower than `second`, 1 when equal, 2 when higher. Components compare by their
    // leading integer value (0 without leading digits); with all compared components equal, the text
    // with more components is the higher one.
    static int compareVersion(const std::string& first, const std::string& second);
};

}  // namespace brindlestat
