/*
 * Sends a call's replies through the bound callback and makes sure the call is closed at least
 * once.
 */
#include "QVCommon/JSBridgeArgs.h"

namespace qvcommon {

JSBridgeArgs::~JSBridgeArgs() {
    // If no reply was marked last, destruction sends one empty last reply.
    if (!calledLast_ && _callback) {
        _callback(std::nullopt, std::nullopt, std::nullopt, true);
    }
}

void JSBridgeArgs::reply(const std::optional<nlohmann::json>& result,
                         const std::optional<JSBridgeError>& error,
                         const std::optional<std::string>& handlerName, bool isLast) {
    if (isLast) {
        // The flag is set even when there is no callback.
        calledLast_ = true;
    }
    if (_callback) {
        _callback(result, error, handlerName, isLast);
    }
}

}  // namespace qvcommon
