/*
 * Holds a module's page-callable functions in a map keyed by name. `invoke` looks a name up and
 * runs it, `sendEvent` goes through the registering bridge while it exists, and the constructor
 * adds "helloWorld".
 */
#include "QVCommon/BaseJSBridgeModule.h"

#include "QVCommon/JSBridge.h"

namespace qvcommon {

BaseJSBridgeModule::BaseJSBridgeModule() {
    addFunction("helloWorld",
                [this](const std::shared_ptr<JSBridgeArgs>& args) { helloWorldWithArgs(args); });
}

bool BaseJSBridgeModule::invoke(const std::string& func, const std::shared_ptr<JSBridgeArgs>& args) {
    const auto found = functions_.find(func);
    if (found == functions_.end()) {
        return false;
    }
    found->second(args);
    return true;
}

void BaseJSBridgeModule::sendEvent(const std::string& name, const nlohmann::json& args) {
    // A module that was never registered, or whose bridge is gone, sends nothing.
    if (auto bridge = _jsBridge.lock()) {
        bridge->sendEvent(name, args);
    }
}

void BaseJSBridgeModule::helloWorldWithArgs(const std::shared_ptr<JSBridgeArgs>& args) {
    // Echoes the page's own arguments as the last reply.
    args->reply(args->args, std::nullopt, std::nullopt, true);
}

}  // namespace qvcommon
