/*
 * Edits one server entry of a TOML text by byte spans rather than writing the document out anew.
 * TomlDocument::parse runs a Reader over the text once, building a JSON tree for lookups and,
 * beside it, lists of headers and key lines with their offsets. toml_connect and toml_disconnect
 * look the servers table up in the tree, let find_entry gather the places that define the entry,
 * and pass replacement spans to apply_edits. Offsets hold only for the text that was parsed, so
 * the spans of one change are applied together. Input the reader cannot follow throws Unreadable,
 * which the public functions turn into a failed Result.
 */
#include "agent_clients/toml_file.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "agent_clients/json_file.hpp"

namespace pellory::agent_clients {

namespace {

using nlohmann::json;

// Values nest no deeper than this; real settings nest two or three levels.
constexpr int kMaxDepth = 64;

// Carries no detail on purpose: parse, toml_connect and toml_disconnect each catch it and answer
// with the same text, so the place of the failure is not reported. It must not leave this file.
struct Unreadable {};

[[noreturn]] void unreadable() {
  throw Unreadable{};
}

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// On top of the bare key characters, which already include the minus sign, this admits what
// floats, times and signed exponents need, as in 1.5e+3 or 07:32:00.
bool is_scalar_char(char c) {
  return is_bare_key_char(c) || c == '.' || c == ':' || c == '+';
}

// Surrogates and values above 0x10FFFF have no UTF-8 form and are refused. Otherwise the lead byte
// takes the top bits and each further byte six more: 0x20AC gives 0xE0 | 2, 0x80 | 2 and 0x80 |
// 0x2C, which is E2 82 AC.
void append_utf8(std::string& out, unsigned long c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) unreadable();
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A reader over the text with its position; every method throws Unreadable on bad input.
class Reader {
 public:
  // Only a view is kept, so the text must outlive the reader and stay unchanged while it is in
  // use.
  explicit Reader(std::string_view text) : text_(text) {}

  std::size_t pos = 0;

  bool at_end() const { return pos >= text_.size(); }
  // Past the end this gives '\0', which none of the character tests accept, so scanning loops stop
  // there by themselves. Loops that take arbitrary characters must ask at_end() as well, since
  // '\0' could also be a byte of the text.
  char peek(std::size_t ahead = 0) const {
    return pos + ahead < text_.size() ? text_[pos + ahead] : '\0';
  }
  // `pos` may equal the text's size but not exceed it: substr would then throw std::out_of_range,
  // which the handlers for Unreadable do not catch.
  bool looking_at(std::string_view word) const { return text_.substr(pos).starts_with(word); }

  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t')
      ++pos;
  }

  // Blanks, then a comment or nothing, then the end of the line (or of the text).
  void end_of_line() {
    skip_blanks();
    if (peek() == '#') {
      while (!at_end() && peek() != '\n')
        ++pos;
    }
    // The line feed is consumed too, so `pos` is then at the start of the next line; parse relies
    // on this for KeyLine::end. At the end of the text nothing needs to be consumed.
    if (looking_at("\r\n")) {
      pos += 2;
    } else if (peek() == '\n') {
      ++pos;
    } else if (!at_end()) {
      unreadable();
    }
  }

  // Blanks, line breaks and comments, as allowed between array elements.
  void skip_layout() {
    for (;;) {
      skip_blanks();
      if (peek() == '#') {
        while (!at_end() && peek() != '\n')
          ++pos;
      } else if (peek() == '\n' || looking_at("\r\n")) {
        pos += peek() == '\n' ? 1 : 2;
      } else {
        return;
      }
    }
  }

  // Reads a dotted key and allows blanks around the dots: a . "b.c" becomes the two parts a and
  // b.c. It stops at the first character that is not a dot, so the caller has to check for the '='
  // or ']' it expects.
  KeyPath key() {
    KeyPath path;
    for (;;) {
      skip_blanks();
      path.push_back(key_part());
      skip_blanks();
      if (peek() != '.') return path;
      ++pos;
    }
  }

  json value(int depth) {
    // The top value has depth 0 and each array or inline table adds one, so depth 64 still passes
    // and 65 is refused. This bounds the recursion through array() and inline_table().
    if (depth > kMaxDepth) unreadable();
    // The triple quotes must be tested before the single ones; otherwise basic_string() would take
    // the first two quotes of a fence for an empty string.
    if (looking_at("\"\"\"")) return multiline('"');
    if (looking_at("'''")) return multiline('\'');
    if (peek() == '"') return basic_string();
    if (peek() == '\'') return literal_string();
    if (peek() == '[') return array(depth);
    if (peek() == '{') return inline_table(depth, nullptr);
    // Numbers, booleans and dates are stepped over and stored as null. Their text can still be
    // found through the offsets the caller records, and edits copy it from there rather than from
    // the tree.
    const std::size_t start = pos;
    while (is_scalar_char(peek()))
      ++pos;
    if (pos == start) unreadable();
    return nullptr;
  }

  // An inline table; when `spans` is given, each member's [begin, end) is added to it.
  json inline_table(int depth,
                    std::vector<std::pair<KeyPath, std::pair<std::size_t, std::size_t>>>* spans) {
    // The caller must stand on the opening brace, which is stepped over without being looked at.
    ++pos;
    json table = json::object();
    skip_layout();
    if (peek() == '}') {
      ++pos;
      return table;
    }
    for (;;) {
      skip_layout();
      // The recorded span runs from the key's first character to just after the value, leaving out
      // the comma and the blanks around it. Nested tables are read with a null `spans`, so only
      // direct members are recorded.
      const std::size_t begin = pos;
      KeyPath path = key();
      if (peek() != '=') unreadable();
      ++pos;
      skip_blanks();
      assign(table, path, value(depth + 1));
      if (spans) spans->push_back({path, {begin, pos}});
      skip_layout();
      if (peek() == ',') {
        ++pos;
        continue;
      }
      if (peek() != '}') unreadable();
      ++pos;
      return table;
    }
  }

  // Sets `path` below `table`, making the tables between; a key set twice is an error.
  static void assign(json& table, const KeyPath& path, json value) {
    // For a.b.c this walks or creates a and a.b, then sets c in the latter. A part on the way that
    // already holds a string or an array is refused.
    json* at = &table;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      json& next = (*at)[path[i]];
      if (next.is_null()) next = json::object();
      if (!next.is_object()) unreadable();
      at = &next;
    }
    // The test is for presence, not for a null value, because scalars are stored as null and a
    // repeated one must be noticed too.
    if (at->contains(path.back())) unreadable();
    (*at)[path.back()] = std::move(value);
  }

 private:
  std::string key_part() {
    // Quoted parts share the string readers used for values, so a dot inside the quotes stays part
    // of the name instead of splitting the path.
    if (peek() == '"') return basic_string().get<std::string>();
    if (peek() == '\'') return literal_string().get<std::string>();
    const std::size_t start = pos;
    while (is_bare_key_char(peek()))
      ++pos;
    if (pos == start) unreadable();
    return std::string(text_.substr(start, pos - start));
  }

  // Expects `pos` on the backslash and leaves it after the whole escape. A text ending in the
  // backslash makes peek() return '\0', which falls to the default case.
  void escape(std::string& out) {
    ++pos;
    const char c = peek();
    ++pos;
    switch (c) {
      case 'b':
        out += '\b';
        return;
      case 't':
        out += '\t';
        return;
      case 'n':
        out += '\n';
        return;
      case 'f':
        out += '\f';
        return;
      case 'r':
        out += '\r';
        return;
      case 'e':
        out += '\x1b';
        return;
      case '"':
        out += '"';
        return;
      case '\\':
        out += '\\';
        return;
      case 'u':
      case 'U': {
        const std::size_t digits = c == 'u' ? 4 : 8;
        // Checked before the loop because the digits are read from the text directly, without the
        // bounds check that peek() has.
        if (pos + digits > text_.size()) unreadable();
        unsigned long code = 0;
        for (std::size_t i = 0; i < digits; ++i) {
          const char d = text_[pos + i];
          const int v = d >= '0' && d <= '9'   ? d - '0'
                        : d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                               : -1;
          if (v < 0) unreadable();
          // Eight digits give at most 0xFFFFFFFF, which fits even a 32-bit unsigned long;
          // append_utf8 then refuses values outside the Unicode range.
          code = code * 16 + static_cast<unsigned long>(v);
        }
        pos += digits;
        append_utf8(out, code);
        return;
      }
      default:
        unreadable();
    }
  }

  json basic_string() {
    ++pos;
    std::string out;
    for (;;) {
      // The end has to be tested here: peek() would go on returning '\0' and the loop would append
      // it without end.
      if (at_end() || peek() == '\n') unreadable();
      if (peek() == '"') {
        ++pos;
        return out;
      }
      if (peek() == '\\') {
        escape(out);
      } else {
        out += peek();
        ++pos;
      }
    }
  }

  json literal_string() {
    ++pos;
    // Looks for whichever comes first, the closing quote or a line feed; a line feed first means
    // the string was not closed on its line. Backslashes have no meaning here and are copied as
    // they are.
    const std::size_t end = text_.find_first_of("'\n", pos);
    if (end == std::string_view::npos || text_[end] != '\'') unreadable();
    std::string out(text_.substr(pos, end - pos));
    pos = end + 1;
    return out;
  }

  // Serves both kinds of multi-line string; only the double-quoted kind gives the backslash a
  // meaning.
  json multiline(char quote) {
    const std::string fence(3, quote);
    pos += 3;
    std::string out;
    for (;;) {
      if (at_end()) unreadable();
      // The first three quotes in a row count as the fence and the loop below picks up what
      // follows: an a with five quotes after it yields a"" as the text.
      if (looking_at(fence)) {
        pos += 3;
        // Up to two quotes right before the closing fence belong to the text.
        for (int extra = 0; extra < 2 && peek() == quote; ++extra, ++pos)
          out += quote;
        return out;
      }
      if (quote == '"' && peek() == '\\') {
        const char next = peek(1);
        if (next == '\n' || next == '\r' || next == ' ' || next == '\t') {
          ++pos;  // a line-ending backslash swallows the break and the blanks after it
          while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
            ++pos;
        } else {
          escape(out);
        }
        continue;
      }
      out += peek();
      ++pos;
    }
  }

  json array(int depth) {
    ++pos;
    json list = json::array();
    for (;;) {
      skip_layout();
      // Tested at the top of each round, so both an empty array and a comma before the closing
      // bracket end here: [1, 2,] has two elements. A lone comma is refused because value() finds
      // no value there.
      if (peek() == ']') {
        ++pos;
        return list;
      }
      list.push_back(value(depth + 1));
      skip_layout();
      if (peek() == ',') {
        ++pos;
        continue;
      }
      if (peek() != ']') unreadable();
      ++pos;
      return list;
    }
  }

  std::string_view text_;
};

// The table a header names inside the tree: made when missing; an array of tables gets a new
// element.
json* open_table(json& tree, const KeyPath& path, bool array) {
  // The returned pointer leads into `tree`. Adding another element to an array of tables may move
  // the earlier ones, so the pointer is to be used only until the next header is opened.
  json* at = &tree;
  for (std::size_t i = 0; i < path.size(); ++i) {
    json& next = (*at)[path[i]];
    const bool last = i + 1 == path.size();
    if (last && array) {
      if (next.is_null()) next = json::array();
      if (!next.is_array()) unreadable();
      next.push_back(json::object());
      return &next.back();
    }
    if (next.is_null()) next = json::object();
    // A path that passes through an array of tables means its newest element: after two [[a]]
    // headers, [a.b] opens b inside the second one.
    if (next.is_array() && !next.empty() && next.back().is_object()) {
      at = &next.back();
      continue;
    }
    if (!next.is_object()) unreadable();
    at = &next;
  }
  return at;
}

// Compares whole parts, so servers.ab does not count as lying under servers.a. A path is a prefix
// of itself, which lets the entry's own header match along with its subtables.
bool starts_with(const KeyPath& path, const KeyPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Made unsigned so that the bytes of UTF-8 sequences, 0x80 and up, are not negative and thus
    // taken for control characters; they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Writes the same two settings as new_table() in inline form, so the two must be changed together.
std::string inline_entry(std::string_view command) {
  return "{ command = " + toml_string(command) + ", args = [\"--mcp\"] }";
}

struct Span {
  std::size_t begin;
  std::size_t end;
  std::string replacement;
};

// All spans are offsets into the original `text`, so they can be given in one list without
// allowing for each other's growth. An empty span inserts: on abcdef, [1,3) replaced by X and
// [4,4) by Y give aXdYef. Spans may touch but not overlap.
std::string apply_edits(std::string_view text, std::vector<Span> spans) {
  std::ranges::sort(spans, {}, &Span::begin);
  std::string out;
  std::size_t at = 0;
  for (const Span& span : spans) {
    if (span.begin < at) unreadable();  // overlapping edits: not a file we can edit safely
    out.append(text.substr(at, span.begin - at));
    out += span.replacement;
    at = span.end;
  }
  out.append(text.substr(at));
  return out;
}

// Where the servers table and one entry of it are defined.
struct EntryPlaces {
  const TomlDocument::KeyLine* inline_servers = nullptr;  // servers = { ... } at the root
  std::vector<std::size_t> entry_headers;                 // [servers.name] and its subtables
  std::vector<Span> entry_lines;                          // keys that define the entry elsewhere
};

// `places` points into `doc.keys`, so `doc` must outlive it. Header indices come out in ascending
// order, which headers_span() needs.
EntryPlaces find_entry(const TomlDocument& doc, const KeyPath& servers, const KeyPath& entry) {
  EntryPlaces places;
  for (std::size_t i = 0; i < doc.headers.size(); ++i) {
    if (starts_with(doc.headers[i].path, entry)) places.entry_headers.push_back(i);
  }
  for (const auto& key : doc.keys) {
    // KeyLine::header is one more than the index, so 2 means headers[1], while 0 means the key
    // stands before the first header and its path is already complete.
    const KeyPath table = key.header == 0 ? KeyPath{} : doc.headers[key.header - 1].path;
    KeyPath full = table;
    full.insert(full.end(), key.key.begin(), key.key.end());
    if (key.header == 0 && full == servers) places.inline_servers = &key;
    // Keys under one of the entry's own headers are left out because that header's span already
    // covers them; listing them too would make overlapping edits, which apply_edits refuses. What
    // remains are lines such as name = { ... } under [servers].
    const bool in_entry_table = key.header != 0 && starts_with(table, entry);
    if (!in_entry_table && starts_with(full, entry))
      places.entry_lines.push_back({key.begin, key.end, ""});
  }
  return places;
}

// One CRLF anywhere is enough to make the added lines end in CRLF.
std::string newline_of(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

std::string new_table(const KeyPath& entry, std::string_view command, const std::string& nl) {
  return "[" + entry[0] + "." + entry[1] + "]" + nl + "command = " + toml_string(command) + nl +
         "args = [\"--mcp\"]" + nl;
}

// The text with a new table appended at its end, one blank line before it.
std::string append_table(std::string text, const std::string& table, const std::string& nl) {
  // The first step closes an unfinished last line, the second makes the blank line: a = 1 without
  // a line feed gets two, with one it gets one more. An empty text gets neither, so the table
  // starts at offset 0.
  if (!text.empty() && !text.ends_with('\n')) text += nl;
  if (!text.empty()) text += nl;
  return text + table;
}

// The span of the entry's headers, which must follow each other.
std::optional<Span> headers_span(const TomlDocument& doc, const std::vector<std::size_t>& found) {
  if (found.empty()) return std::nullopt;
  for (std::size_t i = 1; i < found.size(); ++i) {
    // Indices 2 and 3 can be cut as one span; 2 and 4 cannot, since the table at 3 belongs to
    // something else and would be cut out with them.
    if (found[i] != found[i - 1] + 1) unreadable();
  }
  return Span{doc.headers[found.front()].begin, doc.headers[found.back()].end, ""};
}

using MemberSpans = std::vector<std::pair<KeyPath, std::pair<std::size_t, std::size_t>>>;

// Reads the value a second time to get its members' offsets, which parse does not keep. It starts
// at the same place and depth as the first reading, and the spans are again offsets into the whole
// text.
MemberSpans inline_members(const TomlDocument& doc, const TomlDocument::KeyLine& line) {
  Reader reader(doc.text);
  reader.pos = line.value_begin;
  MemberSpans spans;
  reader.inline_table(0, &spans);
  return spans;
}

Result<TomlDocument> parse_or_refuse(std::string_view text) {
  return TomlDocument::parse(std::string(text));
}

// Null means the key is absent. A key holding a number or boolean gives a valid pointer to a JSON
// null instead, so callers test for an object next. The pointer leads into `doc` and lives no
// longer than it.
const json* servers_of(const TomlDocument& doc, std::string_view servers) {
  const auto found = doc.tree.find(std::string(servers));
  return found == doc.tree.end() ? nullptr : &*found;
}

}  // namespace

Result<TomlDocument> TomlDocument::parse(std::string text) {
  TomlDocument doc;
  doc.text = std::move(text);
  try {
    Reader reader(doc.text);
    // The table that key lines are added to: the root at first, then whichever the latest header
    // opened.
    json* table = &doc.tree;
    std::set<KeyPath> defined;
    while (true) {
      reader.skip_layout();
      if (reader.at_end()) break;
      const std::size_t begin = reader.pos;
      if (reader.peek() == '[') {
        const bool array = reader.peek(1) == '[';
        reader.pos += array ? 2 : 1;
        KeyPath path = reader.key();
        if (reader.peek() != ']' || (array && reader.peek(1) != ']')) unreadable();
        reader.pos += array ? 2 : 1;
        reader.end_of_line();
        // Only plain headers are held to appearing once; [[...]] may repeat, as each one adds an
        // element.
        if (!array && !defined.insert(path).second) unreadable();
        table = open_table(doc.tree, path, array);
        // A header's span is known only when the next one starts. Until then it reaches to the end
        // of the text, which stays right for the last header.
        if (!doc.headers.empty()) doc.headers.back().end = begin;
        doc.headers.push_back({std::move(path), array, begin, doc.text.size()});
        continue;
      }
      KeyLine line;
      // The count of headers so far equals the index of the current one plus 1, and is 0 before
      // the first.
      line.header = doc.headers.size();
      line.begin = begin;
      line.key = reader.key();
      if (reader.peek() != '=') unreadable();
      ++reader.pos;
      reader.skip_blanks();
      line.value_begin = reader.pos;
      json value = reader.value(0);
      line.value_end = reader.pos;
      reader.end_of_line();
      line.end = reader.pos;
      Reader::assign(*table, line.key, std::move(value));
      doc.keys.push_back(std::move(line));
    }
  } catch (const Unreadable&) {
    return fail(std::string(kUnreadableText));
  }
  return doc;
}

// The entry is written anew with just the command and arguments, so other settings it held are not
// carried over. Depending on where it stands, it becomes a member of an inline servers table,
// takes the place of its own table, or is appended as a new table.
Result<std::string> toml_connect(std::string_view text, std::string_view servers_key,
                                 std::string_view name, std::string_view command) {
  auto parsed = parse_or_refuse(text);
  if (!parsed) return parsed.error();
  const TomlDocument& doc = parsed.value();
  const KeyPath servers{std::string(servers_key)};
  const KeyPath entry{std::string(servers_key), std::string(name)};
  const std::string nl = newline_of(text);
  const json* existing = servers_of(doc, servers_key);
  // With no servers key at all there is nothing to clash with, so a table at the end is enough;
  // the [servers.name] header defines the parent as well.
  if (existing == nullptr)
    return append_table(std::string(text), new_table(entry, command, nl), nl);
  if (!existing->is_object()) return fail(std::string(kUnreadableText));
  try {
    EntryPlaces places = find_entry(doc, servers, entry);
    const std::string member = std::string(name) + " = " + inline_entry(command);
    if (places.inline_servers != nullptr) {
      const auto members = inline_members(doc, *places.inline_servers);
      for (const auto& [path, span] : members) {
        if (path == KeyPath{std::string(name)}) {
          return apply_edits(text, {{span.first, span.second, member}});
        }
        if (!path.empty() && path.front() == name) unreadable();  // name.x = ...: refuse
      }
      // An empty inline table has no member to add behind, so its whole value is replaced.
      // Otherwise the new member goes right after the last one with a comma in front, and the
      // blanks before the closing brace stay.
      if (members.empty()) {
        const auto& line = *places.inline_servers;
        return apply_edits(text, {{line.value_begin, line.value_end, "{ " + member + " }"}});
      }
      return apply_edits(
          text, {{members.back().second.second, members.back().second.second, ", " + member}});
    }
    std::vector<Span> edits = places.entry_lines;
    const auto table_span = headers_span(doc, places.entry_headers);
    if (table_span) {
      // The entry's own table is replaced where it stands.
      const bool more_follows = table_span->end < doc.text.size();
      edits.push_back({table_span->begin, table_span->end,
                       new_table(entry, command, nl) + (more_follows ? nl : "")});
      return apply_edits(text, edits);
    }
    // Here the entry had no header of its own. Lines that defined it elsewhere are dropped first,
    // since keeping them beside the appended table would define it twice.
    return append_table(apply_edits(text, edits), new_table(entry, command, nl), nl);
  } catch (const Unreadable&) {
    return fail(std::string(kUnreadableText));
  }
}

Result<std::string> toml_disconnect(std::string_view text, std::string_view servers_key,
                                    std::string_view name) {
  auto parsed = parse_or_refuse(text);
  if (!parsed) return parsed.error();
  const TomlDocument& doc = parsed.value();
  const json* existing = servers_of(doc, servers_key);
  // Nothing to remove counts as success and returns the text unchanged, here and when the table
  // lacks the name.
  if (existing == nullptr) return std::string(text);
  if (!existing->is_object()) return fail(std::string(kUnreadableText));
  if (!existing->contains(std::string(name))) return std::string(text);
  const KeyPath servers{std::string(servers_key)};
  const KeyPath entry{std::string(servers_key), std::string(name)};
  const bool last_server = existing->size() == 1;
  try {
    EntryPlaces places = find_entry(doc, servers, entry);
    if (places.inline_servers != nullptr) {
      const auto& line = *places.inline_servers;
      // Without its last entry the servers table would be empty, so the whole key line goes.
      if (last_server) return apply_edits(text, {{line.begin, line.end, ""}});
      const auto members = inline_members(doc, line);
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first.empty() || members[i].first.front() != name) continue;
        if (members[i].first.size() != 1) unreadable();
        // Remove the member with the comma that joins it to its neighbour.
        const auto [begin, end] = members[i].second;
        // Cutting up to the start of the next member takes the comma behind along: a = 1, b = 2
        // without a leaves b = 2. The last member is cut from the end of the one before it, which
        // takes the comma in front.
        if (i + 1 < members.size())
          return apply_edits(text, {{begin, members[i + 1].second.first, ""}});
        return apply_edits(text, {{members[i - 1].second.second, end, ""}});
      }
      unreadable();
    }
    std::vector<Span> edits = places.entry_lines;
    if (auto table_span = headers_span(doc, places.entry_headers)) {
      // A table at the very end takes the blank line that set it apart with it.
      const std::string_view before = text.substr(0, table_span->begin);
      // Undoes the blank line that append_table() put in, and only at the end of the text;
      // elsewhere it still separates the neighbours. One line break is cut, two bytes for CRLF and
      // one for LF, so the line above keeps its own.
      if (table_span->end == text.size() && before.ends_with("\r\n\r\n")) {
        table_span->begin -= 2;
      } else if (table_span->end == text.size() && before.ends_with("\n\n")) {
        table_span->begin -= 1;
      }
      edits.push_back(*table_span);
    }
    if (last_server) {
      // The servers table's own header goes too when nothing but blank lines and the entry's
      // own keys are under it.
      for (const auto& header : doc.headers) {
        // parse lets a plain header appear only once, so at most one header gets past this test.
        if (header.path != servers || header.array) continue;
        const auto inside = [&](const Span& span) {
          return span.begin >= header.begin && span.end <= header.end;
        };
        // Tries the removal on a copy of this section. The spans count from the start of the text,
        // so the header's offset is subtracted: with the header at 40, a line at [50,70) becomes
        // [10,30).
        std::string rest = doc.text.substr(header.begin, header.end - header.begin);
        std::vector<Span> own;
        for (const Span& span : edits) {
          if (inside(span)) own.push_back({span.begin - header.begin, span.end - header.begin, ""});
        }
        rest = apply_edits(rest, own);
        const std::size_t first_break = rest.find('\n');
        const std::string under =
            first_break == std::string::npos ? "" : rest.substr(first_break + 1);
        // A comment or any other key left below the header line counts as content and keeps the
        // header.
        if (under.find_first_not_of(" \t\r\n") == std::string::npos) {
          // The header's span covers these edits, and apply_edits would refuse them as overlapping
          // if they stayed in the list.
          std::erase_if(edits, inside);
          edits.push_back({header.begin, header.end, ""});
        }
      }
    }
    return apply_edits(text, edits);
  } catch (const Unreadable&) {
    return fail(std::string(kUnreadableText));
  }
}

}  // namespace pellory::agent_clients
