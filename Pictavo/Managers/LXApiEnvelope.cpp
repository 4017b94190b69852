/*
 * Sorts a decoded answer into the four envelope results and builds the analytics parameters for
 * each failure kind.
 */
#include "Pictavo/Managers/LXApiEnvelope.h"

namespace pictavo {

using nlohmann::json;

LXEnvelope LXReadEnvelope(const std::optional<json>& answer, LXEnvelopeData expected) {
    LXEnvelope envelope;
    if (!answer || !answer->is_object()) {
        return envelope;
    }
    const auto code = answer->find("code");
    // A floating code such as 0.0 or a string "0" counts as noData, not as success.
    if (code == answer->end() || !code->is_number_integer()) {
        return envelope;
    }
    envelope.code = code->get<long long>();
    if (envelope.code != 0) {
        envelope.result = LXEnvelopeResult::serverFailure;
        return envelope;
    }
    const auto data = answer->find("data");
    // Example: {"code":0,"data":[]} read as an object gives missingData; read as an array it gives
    // ok with data [].
    const bool shaped =
        data != answer->end() && (expected == LXEnvelopeData::object ? data->is_object() : data->is_array());
    if (!shaped) {
        envelope.result = LXEnvelopeResult::missingData;
        return envelope;
    }
    envelope.result = LXEnvelopeResult::ok;
    envelope.data = *data;
    return envelope;
}

json LXFailureEventParameters(const LXSessionError& error) {
    return json{{"type", "failure"}, {"error_code", error.code}, {"value", error.description}};
}

json LXCodeNot0EventParameters(long long code) {
    return json{{"type", "code_not0"}, {"value", code}};
}

json LXMissingKeyEventParameters() {
    return json{{"type", "missingKey"}};
}

}  // namespace pictavo
