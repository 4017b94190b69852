/*
 * Compares dotted versions component by component. The texts are split at every dot, each pair of
 * components at the same position is reduced to its leading integer, and the first unequal pair
 * decides; when all shared pairs are equal, the component counts decide.
 */
#include "brindlestat/QVStatsVersionCompare.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <vector>

namespace brindlestat {

namespace {

// Every dot splits, empty pieces included: "1..2" gives "1", "" and "2", and "" gives one empty
// component.
std::vector<std::string> components(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// The integer the component starts with: optional white space and sign, then digits; 0 without digits.
std::int64_t leadingInteger(const std::string& component) {
    std::size_t i = 0;
    while (i < component.size() && std::isspace(static_cast<unsigned char>(component[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < component.size() && (component[i] == '+' || component[i] == '-')) {
        negative = component[i] == '-';
        ++i;
    }
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < component.size() && std::isdigit(static_cast<unsigned char>(component[i])); ++i) {
        const int digit = component[i] - '0';
        // A value that would pass the 64-bit maximum stays at the maximum, so very long digit runs
        // compare equal rather than wrapping.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

}  // namespace

int QVStatsVersionCompare::compareVersion(const std::string& first, const std::string& second) {
    const auto a = components(first);
    const auto b = components(second);
    const std::size_t shared = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const auto x = leadingInteger(a[i]);
        const auto y = leadingInteger(b[i]);
        if (x != y) {
            // Numbers, not text, are compared: "1.10" is higher than "1.9" because 10 > 9.
            return x < y ? kLower : kHigher;
        }
    }
    if (a.size() == b.size()) {
        return kEqual;
    }
    // Trailing zeros still count: "1.0" against "1" shares one equal component, and the longer
    // "1.0" is higher.
    return a.size() < b.size() ? kLower : kHigher;
}

}  // namespace brindlestat
