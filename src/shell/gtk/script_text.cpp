#include "shell/gtk/script_text.hpp"

#include <cmath>

#include "shell/gtk/gobject_ptr.hpp"

namespace pellory::shell::gtk {

namespace {

// The most bytes of UTF-8 one UTF-16 unit becomes: a character of the basic plane past U+07FF
// takes three, a pair of surrogates four for its two units.
constexpr double kMostBytesPerUnit = 3;

// One pass over the string's units, copying nothing: a unit below U+0080 is one byte, below
// U+0800 two, a surrogate pair four, any other unit three.
constexpr const char* kCountUtf8 = R"((function (text) {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) continue;
    if (unit < 0x800) { bytes += 1; continue; }
    if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next < 0xe000) { bytes += 2; i++; continue; }
    }
    bytes += 2;
  }
  return bytes;
}))";

double number_property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  return value && jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : NAN;
}

std::string copied(JSCValue* string) {
  GBytes* bytes = jsc_value_to_string_as_bytes(string);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace

std::uint64_t utf8_bytes(JSCValue* string) {
  JSCContext* context = jsc_value_get_context(string);
  GObjectPtr<JSCValue> count(jsc_context_evaluate(context, kCountUtf8, -1));
  GObjectPtr<JSCValue> bytes;
  if (count && jsc_value_is_function(count.get())) {
    bytes.reset(jsc_value_function_call(count.get(), JSC_TYPE_VALUE, string, G_TYPE_NONE));
  }
  const double counted = bytes && jsc_value_is_number(bytes.get())
                             ? jsc_value_to_double(bytes.get())
                             : number_property(string, "length") * kMostBytesPerUnit;
  return std::isfinite(counted) && counted >= 0 ? static_cast<std::uint64_t>(counted) : UINT64_MAX;
}

BoundedText bounded_text_property(JSCValue* object, const char* name, std::size_t max_bytes) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  // Its length settles most texts at once: each unit is one byte at least and three at most.
  const double units = number_property(value.get(), "length");
  const auto most = static_cast<double>(max_bytes);
  const bool too_large = !(units * kMostBytesPerUnit <= most) &&
                         (!(units <= most) || utf8_bytes(value.get()) > max_bytes);
  if (too_large) return {BoundedText::Kind::kTooLarge, {}};
  return {BoundedText::Kind::kText, copied(value.get())};
}

}  // namespace pellory::shell::gtk
