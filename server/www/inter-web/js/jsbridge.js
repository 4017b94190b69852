// The page side of the application's script bridge.
//
//   LumoraBridge.call(module, func, args, function (err, result, isLast, handlerName) { ... })
//       calls a native module's function through the message handler "default";
//   LumoraBridge.on(name, function (args) { ... })
//       hears the application's events;
//   LumoraBridge.expose(name, module, function (args) { return result; })
//       lets the application call `name`; the result goes back through `module`'s "callbackFromJS".
//
// The application delivers every message as JSON text through window.sendMsg(text).
(function () {
  "use strict";
  var replies = {};
  var listeners = {};
  var functions = {};
  var nextHandlerId = 1;

  function handler() {
    var webkit = window.webkit;
    return webkit && webkit.messageHandlers && webkit.messageHandlers["default"];
  }

  function call(module, func, args, callback) {
    var target = handler();
    if (!target) {
      return -1;
    }
    var handlerId = nextHandlerId++;
    if (typeof callback === "function") {
      replies[handlerId] = callback;
    }
    target.postMessage(JSON.stringify({
      module: module, func: func, handlerId: handlerId, args: args === undefined ? {} : args
    }));
    return handlerId;
  }

  function on(name, listener) {
    (listeners[name] = listeners[name] || []).push(listener);
  }

  function expose(name, module, fn) {
    functions[name] = { module: module, fn: fn };
  }

  window.sendMsg = function (text) {
    var message;
    try {
      message = JSON.parse(text);
    } catch (e) {
      return;
    }
    if (!message || typeof message !== "object") {
      return;
    }
    if (message.method === "callback") {
      var reply = replies[message.handlerId];
      if (message.isLast) {
        delete replies[message.handlerId];
      }
      if (reply) {
        reply(message.err || null, message.args, message.isLast === true, message.handlerName);
      }
    } else if (message.method === "event") {
      (listeners[message.name] || []).forEach(function (listener) {
        try { listener(message.args); } catch (e) {}
      });
    } else if (message.method === "func") {
      var entry = functions[message.name];
      if (!entry) {
        return;
      }
      var result;
      try { result = entry.fn(message.args); } catch (e) { result = { error: String(e) }; }
      call(entry.module, "callbackFromJS", { callbackId: message.handlerId, result: result === undefined ? null : result });
    }
  };

  window.LumoraBridge = { call: call, on: on, expose: expose };
})();
