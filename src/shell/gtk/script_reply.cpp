#include "shell/gtk/script_reply.hpp"

#include <glib.h>

#include "shell/bridge.hpp"

namespace pellory::shell::gtk {

namespace {

bool on_main_thread_now() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace

ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, Dispatch dispatch)
    : reply_(webkit_script_message_reply_ref(reply)), dispatch_(std::move(dispatch)) {}

// A reply dropped unanswered (as `restart` does) is answered by WebKit, which resolves the
// page's call with no value (read as null by the internals script); its object is released on
// the main thread.
ScriptReply::~ScriptReply() {
  auto release = [reply = reply_] { webkit_script_message_reply_unref(reply); };
  if (on_main_thread_now()) {
    release();
  } else {
    dispatch_(release);
  }
}

// The text is made on the answering thread, so that a large answer is copied off the main one.
void ScriptReply::send(std::string text) {
  if (answered_.exchange(true)) return;
  WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
  auto deliver = [reply, text = std::move(text)] {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
    webkit_script_message_reply_unref(reply);
  };
  if (on_main_thread_now()) {
    deliver();
  } else {
    dispatch_(std::move(deliver));
  }
}

void ScriptReply::ok(nlohmann::ordered_json value) {
  send(answer_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

void ScriptReply::ok_encoded(std::string json_text) {
  send(answer_text(std::move(json_text)));
}

void ScriptReply::fail(std::string text) {
  send(failure_text(text));
}

}  // namespace pellory::shell::gtk
