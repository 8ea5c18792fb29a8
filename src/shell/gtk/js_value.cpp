/*
 * Turns a script value into JSON by way of its JSON text, with a script exception handed on as a
 * failure.
 */
#include "shell/gtk/js_value.hpp"

#include <glib.h>

namespace pellory::shell::gtk {

Result<nlohmann::json> js_value_to_json(JSCValue* value) {
  if (jsc_value_is_undefined(value)) return nlohmann::json();
  char* text = jsc_value_to_json(value, 0);
  if (!text) {
    JSCContext* context = jsc_value_get_context(value);
    if (JSCException* exception = jsc_context_get_exception(context)) {
      // Copied first, because the message belongs to the exception that clearing may free.
      std::string message = jsc_exception_get_message(exception);
      jsc_context_clear_exception(context);
      return fail(message);
    }
    return nlohmann::json();
  }
  // With exceptions off, bad text gives a discarded value, so g_free is still reached.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (parsed.is_discarded()) return fail("the script's result is not valid JSON");
  return parsed;
}

}  // namespace pellory::shell::gtk
