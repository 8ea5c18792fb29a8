#pragma once

// Just enough of TOML to find and edit one server entry of an AI client's settings in place.
// The file is read whole (tables, keys, strings, arrays, inline tables) so that a file this
// reader cannot follow is refused rather than edited; every byte outside the entry's own lines
// stays as it was.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace pellory::agent_clients {

using KeyPath = std::vector<std::string>;

// The document: its tables and keys with the byte spans of the lines that define them, and
// its values as JSON (strings, arrays and tables as such; other scalars as null).
struct TomlDocument {
  struct Header {
    KeyPath path;
    bool array = false;     // [[...]]
    std::size_t begin = 0;  // start of the header line
    std::size_t end = 0;    // start of the next header line, or the end of the text
  };
  struct KeyLine {
    std::size_t header = 0;  // index into `headers` + 1; 0 for the root
    KeyPath key;
    std::size_t begin = 0;  // start of the line
    std::size_t end = 0;    // after the line feed that ends the value's last line
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
  };

  std::string text;
  std::vector<Header> headers;
  std::vector<KeyLine> keys;
  nlohmann::json tree = nlohmann::json::object();

  // Fails with the "couldn't read" text when the text is not TOML this reader follows.
  static Result<TomlDocument> parse(std::string text);
};

// The settings text with the server entry `name` of the table `servers` set to the command
// and arguments (connect), or removed (disconnect). Fails with the "couldn't read" text when
// the text cannot be edited safely.
Result<std::string> toml_connect(std::string_view text, std::string_view servers,
                                 std::string_view name, std::string_view command);
Result<std::string> toml_disconnect(std::string_view text, std::string_view servers,
                                    std::string_view name);

}  // namespace pellory::agent_clients
