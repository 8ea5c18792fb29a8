#pragma once

// A JSON settings file taken apart so that it can be written back in its own layout: the
// byte-order mark, the line break, the indent and the text after the object are kept, and every
// member's value keeps its text byte for byte; only the space between top-level members is
// rebuilt.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.hpp"

namespace pellory::agent_clients {

inline constexpr std::string_view kUnreadableText =
    "Pellory couldn't read this app's settings file, so it changed nothing.";

// The members of one JSON object in file order: each key (unescaped) with its value's raw text.
class Members {
 public:
  std::vector<std::pair<std::string, std::string>> pairs;

  // The raw value of the first member with the key, or nullptr.
  const std::string* get(std::string_view key) const;
  // Replaces the first member's value in place, or appends the member.
  void set(std::string_view key, std::string raw);
  // Removes every member with the key.
  void remove(std::string_view key);
  bool empty() const { return pairs.empty(); }

  // The members of a raw JSON object text; fails for anything else.
  static Result<Members> parse(std::string_view raw_object);
};

struct JsonFile {
  bool bom = false;
  std::string newline = "\n";
  std::string indent = "  ";
  Members members;
  std::string trailing;

  static Result<JsonFile> parse(std::string_view text);
  // The server map ("mcpServers"); empty when absent; fails when it is not an object.
  Result<Members> servers() const;
  // Stores the server map, or removes it when it is empty.
  Result<void> set_servers(const Members& servers);
  std::string render() const;
  // Members written at a nesting level with this file's indent and line break.
  std::string render(const Members& members, int level) const;
};

// A text as a JSON string literal.
std::string quoted(std::string_view text);
// `text` when it is one valid JSON value; the reader's description otherwise.
Result<std::string> raw(std::string text);

}  // namespace pellory::agent_clients
