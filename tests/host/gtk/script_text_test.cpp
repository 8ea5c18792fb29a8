/*
 * Checks how a text held by a JavaScript value is measured and copied into C++. Each test has
 * JavaScriptCore evaluate an object whose `text` property comes from a given expression, then
 * works on that property. One compares the counted UTF-8 size with the size of the bytes
 * JavaScriptCore itself produces. The other reads the property under a bound of twelve bytes and
 * expects the copied text, a refusal for its size, or absence when the value is no string.
 */
#include "shell/gtk/script_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/gtk/gobject_ptr.hpp"

namespace pellory::shell::gtk {
namespace {

using Kind = BoundedText::Kind;

class ScriptText : public ::testing::Test {
 protected:
  // A message `{text: <expression>}` as a page's script would send it.
  GObjectPtr<JSCValue> message(const std::string& expression) {
    // The outer parentheses make the braces an object literal; without them a script would read
    // them as a block. The -1 tells JavaScriptCore that the source ends at its null byte.
    return GObjectPtr<JSCValue>(
        jsc_context_evaluate(context.get(), ("({text: " + expression + "})").c_str(), -1));
  }

  GObjectPtr<JSCContext> context{jsc_context_new()};
};

TEST_F(ScriptText, CountsTheBytesOfUtf8ATextWillTakeAsItIsCopied) {
  const char* const texts[] = {
      "''",
      "'plain ascii'",
      "'caf\\u00e9 na\\u00efve'",               // two bytes each
      "'\\u20ac and \\u4e2d\\u6587'",           // three
      "'\\ud83d\\ude00 \\ud83d\\udcda'",        // a pair of units, four bytes
      "'\\u007f\\u0080\\u07ff\\u0800\\uffff'",  // each side of each step
      "'x'.repeat(100000) + '\\u00e9'.repeat(1000)",
  };
  for (const char* text : texts) {
    auto held = message(text);
    GObjectPtr<JSCValue> string(jsc_value_object_get_property(held.get(), "text"));
    GBytes* bytes = jsc_value_to_string_as_bytes(string.get());
    EXPECT_EQ(utf8_bytes(string.get()), g_bytes_get_size(bytes)) << text;
    g_bytes_unref(bytes);
  }
}

TEST_F(ScriptText, CopiesATextOnlyWhenItsBytesAreWithinTheBound) {
  // Twelve is a multiple of one, two, three and four, so characters of each UTF-8 width can end
  // exactly on the bound: 12, 6, 4 or 3 of them.
  constexpr std::size_t kBound = 12;
  struct Case {
    const char* what;
    std::string expression;
    Kind kind;
    std::string text;
  };
  // A lone surrogate becomes U+FFFD, three bytes in UTF-8, so with ten letters it makes 13 bytes
  // and is refused, though it is only 11 UTF-16 units.
  const Case cases[] = {
      {"ascii at the bound", "'a'.repeat(12)", Kind::kText, std::string(12, 'a')},
      {"ascii a byte past it", "'a'.repeat(13)", Kind::kTooLarge, ""},
      {"two-byte characters at the bound", "'\\u00e9'.repeat(6)", Kind::kText,
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"seven two-byte characters: seven units within, fourteen bytes past", "'\\u00e9'.repeat(7)",
       Kind::kTooLarge, ""},
      {"three-byte characters at the bound", "'\\u20ac'.repeat(4)", Kind::kText,
       "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
      {"five three-byte characters", "'\\u20ac'.repeat(5)", Kind::kTooLarge, ""},
      {"pairs of surrogates at the bound", "'\\ud83d\\ude00'.repeat(3)", Kind::kText,
       "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
      {"pairs of surrogates and a byte past it", "'\\ud83d\\ude00'.repeat(3) + 'a'",
       Kind::kTooLarge, ""},
      {"a lone surrogate counted as its replacement", "'\\ud800' + 'a'.repeat(10)", Kind::kTooLarge,
       ""},
      {"no text", "undefined", Kind::kAbsent, ""},
      {"a number", "12", Kind::kAbsent, ""},
      {"an object that claims a length", "({length: 1, toString() { return 'x'; }})", Kind::kAbsent,
       ""},
  };
  for (const auto& [what, expression, kind, text] : cases) {
    auto held = message(expression);
    const BoundedText got = bounded_text_property(held.get(), "text", kBound);
    EXPECT_EQ(got.kind, kind) << what;
    EXPECT_EQ(got.text, text) << what;
  }
}

}  // namespace
}  // namespace pellory::shell::gtk
