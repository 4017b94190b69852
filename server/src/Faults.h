#pragma once

// Failures on purpose: per path (and optionally method) the operator makes an endpoint slow, answer 500
// with a long body, answer with a content type clients refuse, answer a body that is not JSON, answer a
// non-zero "code", or drop the connection.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace refserver {

enum class FaultMode { Delay, Status500, BadContentType, NotJson, CodeNonZero, Drop };

struct Fault {
    std::string path;    // matches the path itself and every path below it
    std::string method;  // empty: every method
    FaultMode mode = FaultMode::Delay;
    int delayMs = 0;                // waited before any mode's answer
    int code = 1;                   // for CodeNonZero
    int remaining = -1;             // uses left; -1 until turned off
    std::size_t bodyBytes = 10000;  // length of the Status500 body
};

// An operator's request: a fault to set, or (mode "off") the path to clear.
struct FaultChange {
    std::string path;
    std::string method;
    std::optional<Fault> fault;
};

std::string_view faultModeName(FaultMode mode);
std::variant<FaultChange, std::string> parseFaultChange(const nlohmann::json& body);

class FaultTable {
  public:
    void apply(const FaultChange& change);
    void clear();
    // The fault for this request, using up one of its uses.
    std::optional<Fault> take(std::string_view method, std::string_view path);
    nlohmann::json list() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
};

}  // namespace refserver
