#pragma once

// A module that also calls functions of the page and hears their results: callJSFunc sends a "func"
// message under the next handler identifier (0, 1, 2, ... per module, never reused) and the page answers
// by calling this module's "callbackFromJS" with "callbackId" and its result.

#include <cstdint>
#include <functional>
#include <map>

#include "QVCommon/BaseJSBridgeModule.h"

namespace qvcommon {

class CallFuncJSBridgeModule : public BaseJSBridgeModule {
  public:
    using Callback = std::function<void(const nlohmann::json& result)>;

    CallFuncJSBridgeModule();

    // Returns the handler identifier used.
    std::uint64_t callJSFunc(const std::string& name, const nlohmann::json& args, Callback callback);

    void callbackFromJSWithArgs(const std::shared_ptr<JSBridgeArgs>& args);

    // Callbacks waiting for the page, by handler identifier.
    std::map<std::uint64_t, Callback> _callbackMap;

  private:
    std::int64_t _numGen = -1;
};

}  // namespace qvcommon
