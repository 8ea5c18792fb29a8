#pragma once

// The agent channel's line framing, the same on every hop (client, relay, socket): one
// JSON-RPC message per UTF-8 line ended by a line feed (a carriage return before it is
// dropped); blank lines carry nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellory::agent {

// Lines are read in blocks of this size.
inline constexpr std::size_t kReadBlockBytes = 8192;
// The longest line any hop accepts: far above the outline of a very large canvas or a long
// plan, and low enough that a peer sending garbage without line feeds cannot make us hold more.
inline constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;
// JSON nested deeper than this is refused before it is parsed: real requests nest a few levels,
// and deep nesting would otherwise cost stack when the value is written out again.
inline constexpr int kMaxJsonDepth = 128;

// True when `line` holds nothing but characters with the Unicode White_Space property (or
// nothing at all). `line` must be valid UTF-8.
bool is_blank(std::string_view line);

// True when the brackets and braces of `text` (outside strings) nest at most `limit` deep.
bool nesting_within(std::string_view text, int limit);

// Splits a byte stream into lines. Bytes go in as they arrive; complete lines come out.
class LineSplitter {
 public:
  enum class Kind {
    kLine,     // `text` holds the line without its ending
    kTooLong,  // a line longer than kMaxLineBytes was skipped up to its line feed
  };
  struct Item {
    Kind kind;
    std::string text;
  };

  void feed(std::string_view bytes);
  // The next complete line, or nothing until more bytes arrive.
  std::optional<Item> next();
  // Bytes held for a line not yet ended.
  std::size_t pending_bytes() const { return buffer_.size() - start_; }
  // True while a line that outgrew the bound is being skipped.
  bool skipping() const { return skipping_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;  // offset below which the buffer holds no line feed
  bool skipping_ = false;    // inside a line that outgrew the bound
};

}  // namespace pellory::agent
