#pragma once

#include <string>
#include <string_view>

namespace pellory::shell::gtk {

// The name of the script message handler the bridge posts to.
inline constexpr const char* kBridgeHandlerName = "pellory";
inline constexpr std::string_view kTokenMarker = "@BRIDGE_TOKEN@";
inline constexpr std::string_view kLabelMarker = "@WINDOW_LABEL@";

// Injected at document start into the top frame of every page the shell loads. It defines the
// shell's internals object, whose presence tells the page it runs inside the desktop shell.
// The bridge token stays in this closure: frames of other origins cannot read it, so their
// messages to the handler are refused. Every call's promise resolves with the host's JSON
// answer or rejects with an Error whose message is the host's one text.
//
// The host sends every answer as the text of the message's reply, which reaches the page as
// the message of the rejection: "=" and the answer's JSON, or "!" and the failure's text as a
// JSON string (`kAnswerMark`, `kFailureMark` in shell/bridge.hpp). Anything else is WebKit's own.
inline constexpr std::string_view kInternalsScript = R"JS((() => {
  const token = "@BRIDGE_TOKEN@";
  const handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.pellory;
  const asError = (failure) => new Error(typeof failure === "string" ? failure :
    failure && typeof failure.message === "string" ? failure.message : String(failure));
  const post = async (message) => {
    if (!handler) throw new Error("the command bridge is not available");
    let text;
    try {
      await handler.postMessage(message);
      // WebKit resolves a call whose reply went unanswered (restart's) with no value, as it
      // does one whose text was not UTF-8, which the host never sends (answer_text).
      return null;
    } catch (failure) {
      text = typeof failure === "string" ? failure : failure && failure.message;
      if (typeof text !== "string") throw asError(failure);
    }
    if (text[0] === "=") return JSON.parse(text.slice(1));
    throw new Error(text[0] === "!" ? JSON.parse(text.slice(1)) : text);
  };
  // Typed arrays do not survive the message to the host; base64 text does.
  const CHUNK = 0x8000;
  const toBase64 = (bytes) => {
    const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
    if (!(view instanceof Uint8Array)) return null;
    if (typeof view.toBase64 === "function") return view.toBase64();
    let binary = "";
    for (let at = 0; at < view.length; at += CHUNK) {
      binary += String.fromCharCode.apply(null, view.subarray(at, at + CHUNK));
    }
    return btoa(binary);
  };
  const eventCallbacks = new Set();
  const internals = {
    platform: "linux",
    label: "@WINDOW_LABEL@",
    invoke: (command, args) =>
      post({ token, command: String(command), json: JSON.stringify(args ?? {}) }),
    // A text body goes as it is: no base64, and no second JSON encoding of a long text.
    invokeBytes: (command, bytes, headers) =>
      post(typeof bytes === "string"
        ? { token, command: String(command), text: bytes, headers: headers ?? {} }
        : { token, command: String(command), base64: toBase64(bytes), headers: headers ?? {} }),
    onEvent: (callback) => {
      eventCallbacks.add(callback);
      return () => eventCallbacks.delete(callback);
    },
    receiveEvent: (message) => {
      for (const callback of [...eventCallbacks]) {
        try {
          callback(message);
        } catch (failure) {
          console.error(failure);
        }
      }
    },
  };
  // The host's marker key (shell/gtk/page_input.hpp) comes behind the keys the page has not yet
  // handled: none of the page's handlers sees it, so that the page leaves it unhandled and
  // WebKit gives it back to the host. Listening first on the window, this runs before them all.
  window.addEventListener("keydown", (event) => {
    if (event.key === "Unidentified" && event.ctrlKey && event.altKey && event.shiftKey &&
        event.metaKey) {
      event.stopImmediatePropagation();
    }
  }, true);
  Object.defineProperty(window, "__PELLORY_INTERNALS__", {
    value: Object.freeze(internals),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

// The internals script carrying one window's bridge token and label (both plain characters
// that need no escaping in a script string: hexadecimal digits, and a checked window label).
inline std::string internals_script_for(std::string_view token, std::string_view label) {
  std::string script(kInternalsScript);
  script.replace(script.find(kTokenMarker), kTokenMarker.size(), token);
  script.replace(script.find(kLabelMarker), kLabelMarker.size(), label);
  return script;
}

}  // namespace pellory::shell::gtk
