#pragma once
// The script the shell injects into every page before the page's own
// scripts: it freezes Object.prototype and defines the IPC bridge
// window.__VORLANE_IPC__.invoke(name, args), which returns a promise of the
// command's result, rejected with the failure text as a string.

#include <string_view>

namespace app {

inline constexpr std::string_view IPC_HANDLER_NAME = "vorlane";

inline constexpr std::string_view BRIDGE_SCRIPT = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.vorlane;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const text = (error) => {
    if (typeof error === 'string') return error;
    if (error && error.message !== undefined) return String(error.message);
    return String(error);
  };
  const invoke = (name, args) =>
    post(stringify({ cmd: String(name), args: args === undefined || args === null ? {} : args }))
      .then((reply) => parse(reply), (error) => { throw text(error); });
  Object.defineProperty(window, '__VORLANE_IPC__', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
  Object.freeze(Object.prototype);
})();
)JS";

}  // namespace app
