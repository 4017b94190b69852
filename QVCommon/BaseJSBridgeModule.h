#pragma once

// A native module page script can call. A module offers functions by name (the page's "func"); each
// takes the call's arguments. Every module offers "helloWorld", which replies with its own arguments.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "QVCommon/JSBridgeArgs.h"

namespace qvcommon {

class JSBridge;

class BaseJSBridgeModule {
  public:
    using Function = std::function<void(const std::shared_ptr<JSBridgeArgs>& args)>;

    BaseJSBridgeModule();
    virtual ~BaseJSBridgeModule() = default;
    BaseJSBridgeModule(const BaseJSBridgeModule&) = delete;
    BaseJSBridgeModule& operator=(const BaseJSBridgeModule&) = delete;

    // Whether the page may call `func` on this module.
    bool respondsTo(const std::string& func) const { return functions_.count(func) != 0; }
    // Calls `func`; false when the module has no such function.
    bool invoke(const std::string& func, const std::shared_ptr<JSBridgeArgs>& args);

    // Sends an "event" message to the page through the bridge this module is registered with.
    void sendEvent(const std::string& name, const nlohmann::json& args = nlohmann::json::object());

    void helloWorldWithArgs(const std::shared_ptr<JSBridgeArgs>& args);

    // Set by JSBridge::registerModule.
    std::weak_ptr<JSBridge> _jsBridge;

  protected:
    // Offers `function` to pages under `name` (a later one of the same name replaces it).
    void addFunction(const std::string& name, Function function) { functions_[name] = std::move(function); }

  private:
    std::map<std::string, Function> functions_;
};

}  // namespace qvcommon
