#pragma once

// The test-control channel lets whole-application tests drive the running executable.
//
// It exists only when the environment variable PELLORY_TEST_CONTROL names a socket path: the
// shell then listens there (a Unix socket of mode 0600 that serves only peers of the same user)
// once the declared windows exist. Each request is one line of JSON (at most
// kControlLineMaxBytes bytes); each gets exactly one reply line carrying the request's "id"
// (any JSON value; null when the request could not be read). Replies to requests sent on one
// connection may arrive out of order, so match them by id.
//
//   {"id":1,"op":"eval","window":"main","js":"return document.title"}
//       -> {"id":1,"ok":true,"value":"Pellory"}
//     Runs "js" as the body of an async function in the window's page, awaits it, and returns
//     its result as JSON (undefined becomes null). A thrown error or rejected promise gives
//     {"id":1,"ok":false,"error":"<message>"}.
//   {"id":2,"op":"window","window":"main"}
//       -> {"id":2,"ok":true,"value":{"label":"main","visible":true,"width":1280,"height":800,
//            "minWidth":720,"minHeight":480,"x":0,"y":0,"minimized":false,"maximized":false,
//            "focused":true}}
//     Sizes and positions are logical pixels; "visible" is the toolkit's shown state, so a
//     minimised window stays visible and reports "minimized" instead.
//   {"id":3,"op":"windows"}  -> {"id":3,"ok":true,"value":["main"]}
//   {"id":4,"op":"commands"}
//       -> {"id":4,"ok":true,"value":[{"name":"fs.exists","grant":true,"raw":false,
//            "args":[{"key":"path","kind":"string","required":true,"maxBytes":4096}]}, ...]}
//     Every command pages can call, with the arguments it takes.
//   {"id":5,"op":"grants"}
//       -> {"id":5,"ok":true,"value":[{"command":"fs.exists","sets":["main-window",...]}, ...]}
//     The window grants: each granted command and the permission sets that hold it.
//
// Any failure (unreadable JSON, unknown op, no such window) is {"id":...,"ok":false,"error":...}.

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "shell/shell.hpp"

namespace pellory::shell {

inline constexpr const char* kTestControlVariable = "PELLORY_TEST_CONTROL";

// Only a fake service on this machine may stand in for one the build names.
inline constexpr std::string_view kTestServicePrefix = "http://127.0.0.1:";

// A test run's setting: the variable's value, only while the test-control socket is on and the
// value is not empty; nothing otherwise, so that no ordinary run can be redirected by it.
inline std::optional<std::string> test_setting(const char* variable) {
  const char* control = std::getenv(kTestControlVariable);
  const char* value = std::getenv(variable);
  if (control == nullptr || *control == '\0' || value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

// A test run's address of a fake service on this machine; nothing for any other address.
inline std::optional<std::string> test_service_address(const char* variable) {
  auto address = test_setting(variable);
  if (!address || !address->starts_with(kTestServicePrefix)) return std::nullopt;
  return address;
}
// Scripts sent by tests are short; this leaves room for data they carry.
inline constexpr std::size_t kControlLineMaxBytes = 1 << 20;

// What the channel reaches in the running shell; called on the main thread only.
class ControlTarget {
 public:
  using EvalDone = std::function<void(Result<nlohmann::json>)>;

  virtual ~ControlTarget() = default;
  virtual std::optional<WindowInfo> window_info(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // Starts running `body` in the window's page and calls `done` once with its outcome; false
  // (and no call) when there is no such window.
  virtual bool evaluate(std::string_view label, const std::string& body, EvalDone done) = 0;
  // The command table as the registry describes it.
  virtual nlohmann::json commands() const = 0;
};

nlohmann::json window_info_json(const WindowInfo& info);

// Answers one request line; `reply` receives exactly one line, now or later.
void handle_control_line(ControlTarget& target, std::string_view line,
                         const std::function<void(std::string)>& reply);

// The failure line for a request whose handling broke off: {"id":null,"ok":false,"error":...}.
std::string control_failure_line(std::string_view error);

}  // namespace pellory::shell
