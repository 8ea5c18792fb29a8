#include "shell/gtk/script_context.hpp"

#include <unordered_set>

namespace pellory::shell::gtk {

namespace {

// Main thread only, as every script value is; the references are never given back.
std::unordered_set<JSCContext*>& held() {
  static auto* const contexts = new std::unordered_set<JSCContext*>();
  return *contexts;
}

std::size_t calls = 0;

constexpr const char* kCallBody = "return 0;";

void on_call_finished(GObject* source, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, nullptr);
  if (!value) return;  // the page was between loads or gone: the argument was made all the same
  hold_script_context(jsc_value_get_context(value));
  g_object_unref(value);
}

}  // namespace

void hold_script_context(JSCContext* context) {
  if (context && held().insert(context).second) g_object_ref(context);
}

std::size_t held_script_contexts() {
  return held().size();
}

void use_script_context(WebKitWebView* view) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "unused", "i", 0);
  GVariant* made = g_variant_ref_sink(g_variant_dict_end(&arguments));
  webkit_web_view_call_async_javascript_function(view, kCallBody, -1, made, nullptr, nullptr,
                                                 nullptr, on_call_finished, nullptr);
  g_variant_unref(made);
  ++calls;
}

std::size_t script_context_calls() {
  return calls;
}

}  // namespace pellory::shell::gtk
