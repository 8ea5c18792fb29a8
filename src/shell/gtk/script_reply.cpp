#include "shell/gtk/script_reply.hpp"

#include <glib.h>

namespace pellory::shell::gtk {

namespace {

bool on_main_thread_now() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace

ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context, Dispatch dispatch)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))),
      dispatch_(std::move(dispatch)) {}

// A reply dropped unanswered (as `restart` does) leaves the page's call pending; WebKit's
// object is still released on the main thread.
ScriptReply::~ScriptReply() {
  auto release = [reply = reply_, context = context_] {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (on_main_thread_now()) {
    release();
  } else {
    dispatch_(release);
  }
}

void ScriptReply::on_main_thread(
    std::function<void(WebKitScriptMessageReply*, JSCContext*)> answer) {
  if (answered_.exchange(true)) return;
  WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
  auto* context = JSC_CONTEXT(g_object_ref(context_));
  auto deliver = [reply, context, answer = std::move(answer)] {
    answer(reply, context);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (on_main_thread_now()) {
    deliver();
  } else {
    dispatch_(std::move(deliver));
  }
}

// The answer travels as JSON text, which the internals script parses: one conversion, and
// no dependence on how the toolkit maps values between contexts.
void ScriptReply::ok(nlohmann::ordered_json value) {
  on_main_thread([text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)](
                     WebKitScriptMessageReply* reply, JSCContext* context) {
    JSCValue* answer = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  });
}

void ScriptReply::ok_encoded(std::string json_text) {
  on_main_thread(
      [text = std::move(json_text)](WebKitScriptMessageReply* reply, JSCContext* context) {
        JSCValue* answer = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
      });
}

void ScriptReply::fail(std::string text) {
  on_main_thread([text = std::move(text)](WebKitScriptMessageReply* reply, JSCContext*) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
  });
}

}  // namespace pellory::shell::gtk
