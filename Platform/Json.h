#pragma once

// Reading JSON that comes from outside the process: answers, remote values, page messages and
// copies read back from disk. A document nested deeper than the application ever needs is refused
// like malformed text: nlohmann parses iteratively, but copying, comparing and writing a document
// recurse once per level, so a document nested 200,000 deep would overflow the stack later.

#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// The deepest nesting of objects and arrays accepted: `[[1]]` has depth 2.
inline constexpr int kMaxJsonDepth = 64;

// Parses `text` without exceptions. A discarded value (`is_discarded()`) when it is not JSON or
// nests objects and arrays deeper than kMaxJsonDepth.
nlohmann::json parseJson(std::string_view text);

}  // namespace platform
