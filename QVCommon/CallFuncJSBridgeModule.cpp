/*
 * Lets a module call page functions and match the page's answers: each call stores its callback
 * under a fresh identifier, and "callbackFromJS" takes it out again by "callbackId".
 */
#include "QVCommon/CallFuncJSBridgeModule.h"

#include "QVCommon/JSBridge.h"

namespace qvcommon {

CallFuncJSBridgeModule::CallFuncJSBridgeModule() {
    addFunction("callbackFromJS",
                [this](const std::shared_ptr<JSBridgeArgs>& args) { callbackFromJSWithArgs(args); });
}

std::uint64_t CallFuncJSBridgeModule::callJSFunc(const std::string& name, const nlohmann::json& args,
                                                 Callback callback) {
    // `_numGen` starts at -1, so the first call gets 0 and the next gets 1.
    const auto handlerId = static_cast<std::uint64_t>(++_numGen);
    // The callback is stored before sending, so it is kept even when no bridge is reachable; only
    // an answer from the page removes it.
    _callbackMap[handlerId] = std::move(callback);
    if (auto bridge = _jsBridge.lock()) {
        bridge->sendMessage({{"method", "func"},
                             {"name", name},
                             {"handlerId", handlerId},
                             {"args", args.is_null() ? nlohmann::json::object() : args}});
    }
    return handlerId;
}

void CallFuncJSBridgeModule::callbackFromJSWithArgs(const std::shared_ptr<JSBridgeArgs>& args) {
    const auto& value = args->args;
    std::optional<std::uint64_t> callbackId;
    // Only an unsigned or a non-negative integer is accepted. A "callbackId" of -1 or "3" leaves
    // `callbackId` empty, and the call gets the error reply.
    if (value.is_object() && value.contains("callbackId")) {
        const auto& id = value["callbackId"];
        if (id.is_number_unsigned()) {
            callbackId = id.get<std::uint64_t>();
        } else if (id.is_number_integer() && id.get<std::int64_t>() >= 0) {
            callbackId = static_cast<std::uint64_t>(id.get<std::int64_t>());
        }
    }
    const auto found = callbackId ? _callbackMap.find(*callbackId) : _callbackMap.end();
    if (found == _callbackMap.end()) {
        args->reply(std::nullopt, JSBridgeError{-1, "参数不正确，或多次调用callback"}, std::nullopt, true);
        return;
    }
    // The callback is taken out before it runs. A second answer with the same identifier finds
    // nothing and gets the error reply.
    auto callback = std::move(found->second);
    _callbackMap.erase(found);
    if (callback) {
        callback(value);
    }
    // The page's call is closed with an empty last reply.
    args->reply(std::nullopt, std::nullopt, std::nullopt, true);
}

}  // namespace qvcommon
