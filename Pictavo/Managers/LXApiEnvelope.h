#pragma once

// Reading the creation server's answer envelope ({"code": integer, "data": ...}) and the shared
// conventions for reporting a failed request: the analytics event parameters and the user-facing
// texts.

#include <optional>

#include <nlohmann/json.hpp>

#include "Pictavo/Managers/LXSessionManager.h"

namespace pictavo {

// What the call site does with an answer.
enum class LXEnvelopeResult {
    noData,         // not an object, or "code" absent or not an integer
    serverFailure,  // "code" is an integer other than 0
    missingData,    // "code" 0 but "data" absent or of the wrong shape
    ok,             // "code" 0 and "data" of the expected shape
};

// The shape the endpoint's "data" must have.
enum class LXEnvelopeData { object, array };

struct LXEnvelope {
    LXEnvelopeResult result = LXEnvelopeResult::noData;
    long long code = 0;   // the code, for serverFailure
    nlohmann::json data;  // the "data" value, for ok
};

LXEnvelope LXReadEnvelope(const std::optional<nlohmann::json>& answer,
                          LXEnvelopeData expected = LXEnvelopeData::object);

// Analytics event parameters of the three failure kinds.
// {"type": "failure", "error_code": code, "value": description}
nlohmann::json LXFailureEventParameters(const LXSessionError& error);
// {"type": "code_not0", "value": code}
nlohmann::json LXCodeNot0EventParameters(long long code);
// {"type": "missingKey"}
nlohmann::json LXMissingKeyEventParameters();

// User-facing texts (English; looked up in the display language when shown).
inline constexpr const char* kLXNetworkErrorText = "Network error. Please try again.";  // creation screens
inline constexpr const char* kLXBoardNetworkErrorText = "Network error, please try again.";  // the Board
inline constexpr const char* kLXDataErrorText = "Data error. Try again please.";

}  // namespace pictavo
