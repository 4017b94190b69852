#pragma once

// The dispatcher between page script and native modules. Page messages arrive as JSON text
// {"module", "func", "handlerId", "args"}; messages to the page are JSON objects whose "method" is
// "callback", "event" or "func", sent through the core (the web view).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QVCommon/BaseJSBridgeModule.h"

namespace qvcommon {

// What the bridge needs of its web view: a settable receive handler and a send operation.
class JSBridgeCore {
  public:
    virtual ~JSBridgeCore() = default;
    virtual void setReceiveHandler(std::function<void(const std::string& message)> handler) = 0;
    // Delivers `text` (a JSON object's text) to the page.
    virtual void send(const std::string& text) = 0;
};

class JSBridge : public std::enable_shared_from_this<JSBridge> {
  public:
    explicit JSBridge(std::weak_ptr<JSBridgeCore> core) : core_(std::move(core)) {}

    // Registers `module` under `name`, replacing an earlier module of that name.
    void registerModule(const std::shared_ptr<BaseJSBridgeModule>& module, const std::string& name);

    // One message from the page.
    void receive(const std::string& message);

    void sendEvent(const std::string& name, const nlohmann::json& args);
    void sendCallback(std::int64_t handlerId, const std::optional<nlohmann::json>& result,
                      const std::optional<JSBridgeError>& error,
                      const std::optional<std::string>& handlerName, bool isLast);
    void sendMessage(const nlohmann::json& message);

    std::map<std::string, std::shared_ptr<BaseJSBridgeModule>> moduleInstanceMap;

  private:
    std::weak_ptr<JSBridgeCore> core_;
};

// `text` escaped for a single-quoted script string: backslash, double quote, apostrophe, line feed,
// carriage return, form feed, U+2028 and U+2029.
std::string JSBridgeEscape(const std::string& text);

// The script that hands `text` to the page: window.sendMsg('<escaped text>').
std::string JSBridgeSendScript(const std::string& text);

}  // namespace qvcommon
