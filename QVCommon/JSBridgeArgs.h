#pragma once

// One call from page script: the arguments the page passed and the reply operation bound to the
// page's handler identifier. A call answered without a last reply gets one when its arguments are
// released, so every page call is closed.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qvcommon {

struct JSBridgeError {
    int code = 0;
    std::string msg;
};

class JSBridgeArgs {
  public:
    using Reply = std::function<void(const std::optional<nlohmann::json>& result,
                                     const std::optional<JSBridgeError>& error,
                                     const std::optional<std::string>& handlerName, bool isLast)>;

    JSBridgeArgs(nlohmann::json args, Reply callback)
        : args(std::move(args)), _callback(std::move(callback)) {}
    ~JSBridgeArgs();
    JSBridgeArgs(const JSBridgeArgs&) = delete;
    JSBridgeArgs& operator=(const JSBridgeArgs&) = delete;

    // Sends a "callback" message to the page; `isLast` closes the call.
    void reply(const std::optional<nlohmann::json>& result,
               const std::optional<JSBridgeError>& error = std::nullopt,
               const std::optional<std::string>& handlerName = std::nullopt, bool isLast = true);

    const nlohmann::json args;
    bool calledLast() const { return calledLast_; }

  private:
    Reply _callback;
    bool calledLast_ = false;
};

}  // namespace qvcommon
