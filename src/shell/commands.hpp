#pragma once

// The command bridge's host side: every page call, to a program command or to a shell
// plug-in, arrives as a `Call` and is answered once through its `Reply`.
//
// Names: program commands are lower snake case ("write_data_text"); plug-in commands are
// the plug-in's name, a dot and the command ("fs.read_text_file", "window.set_theme").
// Plug-in calls are checked against the window grants before their handler runs; program
// commands check their caller themselves.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pellory::shell {

class Application;

// One call from a page. The label is the host's own record of the calling web view's
// window, never something the page said about itself.
struct Call {
  std::string command;
  std::string window_label;
  nlohmann::json args = nlohmann::json::object();  // the JSON argument object
  std::vector<std::uint8_t> body;                  // raw bytes, for byte calls
  std::map<std::string, std::string> headers;      // headers of a byte call
  bool raw = false;                                // true when the call carried raw bytes
};

// Answers one call, exactly once; later answers are ignored. Callable from any thread:
// the answer is carried to the main thread before it reaches the page. The registry hands
// handlers a reply that answers for them when they drop it unanswered; only `leave_pending`
// lets it go unanswered (what `restart` does), and WebKit then resolves the page's call with no
// value, which the page reads as null.
class Reply {
 public:
  virtual ~Reply() = default;
  // Ordered, so that an answer keeps the key order its owner gives it.
  virtual void ok(nlohmann::ordered_json value) = 0;
  // The same answer already encoded as the JSON text `ok` would make of it: a large answer made
  // before the call came is encoded off the call's path.
  virtual void ok_encoded(std::string json_text) { ok(nlohmann::ordered_json::parse(json_text)); }
  virtual void fail(std::string text) = 0;
  virtual void leave_pending() {}
};
using ReplyPtr = std::shared_ptr<Reply>;

// Runs on the main thread. A handler either answers before returning (synchronous
// commands) or hands the reply to a task that answers later.
using Handler = std::function<void(Application& app, const Call& call, ReplyPtr reply)>;

}  // namespace pellory::shell
