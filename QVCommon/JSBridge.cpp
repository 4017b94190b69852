/*
 * Routes page messages to registered modules and builds the messages sent back. `receive` checks a
 * message and finds the module by name. It hands the call a JSBridgeArgs whose reply becomes
 * `sendCallback` under the page's handlerId. `sendEvent` and `sendCallback` build JSON objects
 * that `sendMessage` serialises for the core while it exists. `JSBridgeEscape` and
 * `JSBridgeSendScript` turn such text into a single-quoted `window.sendMsg` call.
 */
#include "QVCommon/JSBridge.h"

#include "Platform/Console.h"
#include "Platform/Json.h"

namespace qvcommon {

namespace {

std::string dumpJson(const nlohmann::json& value) {
    // With `replace`, invalid UTF-8 in a string becomes the replacement character instead of
    // making `dump` throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void JSBridge::registerModule(const std::shared_ptr<BaseJSBridgeModule>& module, const std::string& name) {
    if (!module) {
        return;
    }
    // The module holds the bridge weakly while the bridge's map holds the module, so no ownership
    // cycle forms.
    module->_jsBridge = weak_from_this();
    moduleInstanceMap[name] = module;
}

void JSBridge::receive(const std::string& message) {
    const auto parsed = platform::parseJson(message);
    // A message lacking any of the three fields, or with a wrong type, is only logged. The page
    // gets no callback for it.
    const bool complete = parsed.is_object() && parsed.contains("module") && parsed["module"].is_string() &&
                          parsed.contains("func") && parsed["func"].is_string() &&
                          parsed.contains("handlerId") && parsed["handlerId"].is_number_integer();
    if (!complete) {
        platform::print("JS传递参数不正确，不包含module名、函数名或回调handlerID");
        return;
    }
    const auto moduleName = parsed["module"].get<std::string>();
    const auto func = parsed["func"].get<std::string>();
    platform::print("Call From JS, Module:" + moduleName + ", func:" + func);
    const auto found = moduleInstanceMap.find(moduleName);
    if (found == moduleInstanceMap.end()) {
        platform::print("没有对应的module:" + message);
        return;
    }
    // Held for the call: the module may replace itself in the map meanwhile.
    const auto module = found->second;
    if (!module->respondsTo(func)) {
        platform::print("没有对应的func:" + message);
        return;
    }
    const std::int64_t handlerId = parsed["handlerId"].is_number_unsigned()
                                       ? static_cast<std::int64_t>(parsed["handlerId"].get<std::uint64_t>())
                                       : parsed["handlerId"].get<std::int64_t>();
    // Absent "args" reach the module as JSON null.
    const auto args = parsed.contains("args") ? parsed["args"] : nlohmann::json();
    // The reply holds the bridge weakly. A reply made after the bridge is gone sends nothing.
    std::weak_ptr<JSBridge> weak = weak_from_this();
    auto bridgeArgs = std::make_shared<JSBridgeArgs>(
        args, [weak, handlerId](const std::optional<nlohmann::json>& result,
                                const std::optional<JSBridgeError>& error,
                                const std::optional<std::string>& handlerName, bool isLast) {
            if (auto bridge = weak.lock()) {
                bridge->sendCallback(handlerId, result, error, handlerName, isLast);
            }
        });
    // The result of `invoke` is not needed, because `respondsTo` was checked above.
    module->invoke(func, bridgeArgs);
}

void JSBridge::sendEvent(const std::string& name, const nlohmann::json& args) {
    sendMessage(
        {{"method", "event"}, {"name", name}, {"args", args.is_null() ? nlohmann::json::object() : args}});
}

void JSBridge::sendCallback(std::int64_t handlerId, const std::optional<nlohmann::json>& result,
                            const std::optional<JSBridgeError>& error,
                            const std::optional<std::string>& handlerName, bool isLast) {
    nlohmann::json message = {{"method", "callback"},
                              {"handlerId", handlerId},
                              {"isLast", isLast},
                              {"args", result && !result->is_null() ? *result : nlohmann::json::object()}};
    if (handlerName) {
        message["handlerName"] = *handlerName;
    }
    if (error) {
        // "err" is present only on failure, as {"code", "msg"}.
        message["err"] = {{"code", error->code}, {"msg", error->msg}};
    }
    sendMessage(message);
}

void JSBridge::sendMessage(const nlohmann::json& message) {
    if (auto core = core_.lock()) {
        core->send(dumpJson(message));
    }
}

std::string JSBridgeEscape(const std::string& text) {
    std::string out;
    // Reserves an eighth extra for escapes: 16 input bytes reserve 18.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\'':
                out += "\\'";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\f':
                out += "\\u{000C}";
                break;
            default:
                // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
                if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                    (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                     static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u{2028}" : "\\u{2029}";
                    // Together with the loop's `++i`, this skips all three bytes of the separator.
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string JSBridgeSendScript(const std::string& text) {
    // The text goes inside single quotes, which is why apostrophes are escaped. For example,
    // `it's` becomes `window.sendMsg('it\'s')`.
    return "window.sendMsg('" + JSBridgeEscape(text) + "')";
}

}  // namespace qvcommon
