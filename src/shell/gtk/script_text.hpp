#pragma once

// A text a page sent the host, copied out of the script's value only once its size is known to
// be within a bound. A script's string counts UTF-16 units, each of which becomes one to three
// bytes of the UTF-8 the host holds: a bound on its length lets three times as many bytes
// through, copied on the main thread. So the bytes it will take are counted first, in the
// script engine that holds it, and only a text within the bound is copied.

#include <jsc/jsc.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pellory::shell::gtk {

// The bytes of UTF-8 the script string will take once copied out, counted where it lies (a lone
// surrogate counts as the three bytes of the character that replaces it, at most).
std::uint64_t utf8_bytes(JSCValue* string);

struct BoundedText {
  enum class Kind {
    kAbsent,    // no such property, or not a string
    kTooLarge,  // a string of more bytes than the bound: nothing of it was copied
    kText,
  };
  Kind kind = Kind::kAbsent;
  std::string text;
};

// The string property `name` of `object`, copied out when it takes at most `max_bytes` as UTF-8.
BoundedText bounded_text_property(JSCValue* object, const char* name, std::size_t max_bytes);

}  // namespace pellory::shell::gtk
