/*
 * Splits a JSON object into members whose values stay raw text, and joins them again after an
 * edit. A whole text passes valid_json before it is split, so the small scanners only have to find
 * where strings and values end. An edit runs through JsonFile::parse, servers, a change to the
 * returned copy, set_servers and render; until set_servers is called, the file still holds its old
 * map.
 */
#include "agent_clients/json_file.hpp"

#include <nlohmann/json.hpp>

#include "agent/framing.hpp"

namespace pellory::agent_clients {

namespace {

using nlohmann::json;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kServersKey = "mcpServers";
constexpr std::string_view kWhiteSpace = " \t\r\n";

bool is_space(char c) {
  return kWhiteSpace.find(c) != std::string_view::npos;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at]))
    ++at;
  return at;
}

// The end of the JSON string that starts at `at` (just after its closing quote), or npos.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    // An escape hides the character after it, so an escaped quote does not end the string: in
    // "a\"b" the scan passes the quote at index 3 and returns 6.
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the JSON value that starts at `at`, found by its brackets and strings; its
// validity is checked by the reader afterwards.
std::size_t value_end(std::string_view text, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = string_end(text, i);
      if (i == std::string_view::npos) return i;
      // string_end points past the closing quote and the loop adds one more, so without this step
      // back the comma after a string value would be missed.
      --i;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // At depth 0 a closing bracket belongs to the enclosing object and ends a bare value: in
      // {"a":1} the value starts at 5 and ends at 6.
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || is_space(c))) {
      return i;
    }
  }
  return depth == 0 ? text.size() : std::string_view::npos;
}

bool valid_json(std::string_view text) {
  return agent::nesting_within(text, agent::kMaxJsonDepth) && json::accept(text);
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

}  // namespace

const std::string* Members::get(std::string_view key) const {
  for (const auto& [name, value] : pairs) {
    if (name == key) return &value;
  }
  return nullptr;
}

void Members::set(std::string_view key, std::string raw_value) {
  for (auto& [name, value] : pairs) {
    if (name == key) {
      value = std::move(raw_value);
      return;
    }
  }
  pairs.emplace_back(std::string(key), std::move(raw_value));
}

void Members::remove(std::string_view key) {
  std::erase_if(pairs, [&](const auto& pair) { return pair.first == key; });
}

Result<Members> Members::parse(std::string_view text) {
  const auto unreadable = [] { return fail(std::string(kUnreadableText)); };
  if (!valid_json(text)) return unreadable();
  std::size_t at = skip_space(text, 0);
  if (at >= text.size() || text[at] != '{') return unreadable();
  Members members;
  at = skip_space(text, at + 1);
  if (at < text.size() && text[at] == '}') return members;
  for (;;) {
    const std::size_t key_end = string_end(text, at);
    if (at >= text.size() || text[at] != '"' || key_end == std::string_view::npos) {
      return unreadable();
    }
    // The JSON reader undoes the key's escapes, so a key written with escapes still matches its
    // plain name.
    const std::string key = json::parse(text.substr(at, key_end - at)).get<std::string>();
    at = skip_space(text, key_end);
    if (at >= text.size() || text[at] != ':') return unreadable();
    const std::size_t start = skip_space(text, at + 1);
    const std::size_t end = value_end(text, start);
    if (end == std::string_view::npos || end == start) return unreadable();
    members.pairs.emplace_back(key, std::string(text.substr(start, end - start)));
    at = skip_space(text, end);
    if (at < text.size() && text[at] == ',') {
      at = skip_space(text, at + 1);
      continue;
    }
    if (at < text.size() && text[at] == '}') return members;
    return unreadable();
  }
}

Result<JsonFile> JsonFile::parse(std::string_view text) {
  JsonFile file;
  file.bom = text.size() > 2 && text.starts_with(kBom);
  std::string_view body = text;
  while (body.starts_with(kBom))
    body.remove_prefix(kBom.size());
  if (body.find("\r\n") != std::string_view::npos) file.newline = "\r\n";
  // A blank file counts as an object without members and its white space becomes the trailing
  // text, so a lone line feed renders as {} and a line feed.
  if (skip_space(body, 0) == body.size()) {
    file.trailing = std::string(body);
    return file;
  }
  const std::size_t close = body.rfind('}');
  // Only white space may follow the last brace; it is kept, while white space before the opening
  // brace is dropped.
  if (close == std::string_view::npos || skip_space(body, close + 1) != body.size()) {
    return fail(std::string(kUnreadableText));
  }
  auto members = Members::parse(body.substr(0, close + 1));
  if (!members) return members.error();
  file.members = std::move(members.value());
  const std::size_t open = body.find('{');
  const std::size_t quote = body.find('"', open);
  const std::size_t line_feed = quote == std::string_view::npos ? quote : body.rfind('\n', quote);
  // The indent is what stands between the first key and the line feed before it: a line feed at 1
  // and a quote at 6 give 4 characters. An object written on one line keeps the two-space default.
  if (line_feed != std::string_view::npos && line_feed > open && quote - line_feed > 1) {
    file.indent = std::string(body.substr(line_feed + 1, quote - line_feed - 1));
  }
  file.trailing = std::string(body.substr(close + 1));
  return file;
}

Result<Members> JsonFile::servers() const {
  const std::string* value = members.get(kServersKey);
  if (value == nullptr) return Members{};
  return Members::parse(*value);
}

Result<void> JsonFile::set_servers(const Members& servers) {
  // Removing the last server takes the whole key away instead of leaving an empty map behind.
  if (servers.empty()) {
    members.remove(kServersKey);
    return {};
  }
  auto text = raw(render(servers, 1));
  if (!text) return text.error();
  members.set(kServersKey, std::move(text.value()));
  return {};
}

// Values are inserted as they are, so one that spans lines must already have been rendered for its
// own level, one deeper than this list.
std::string JsonFile::render(const Members& list, int level) const {
  if (list.empty()) return "{}";
  std::string out = "{" + newline;
  for (std::size_t i = 0; i < list.pairs.size(); ++i) {
    if (i > 0) out += "," + newline;
    out += repeat(indent, level + 1) + agent_clients::quoted(list.pairs[i].first) + ": " +
           list.pairs[i].second;
  }
  return out + newline + repeat(indent, level) + "}";
}

std::string JsonFile::render() const {
  return (bom ? std::string(kBom) : std::string()) + render(members, 0) + trailing;
}

std::string quoted(std::string_view text) {
  // The output is one line, non-ASCII characters stay as they are, and invalid UTF-8 becomes the
  // replacement character instead of raising an exception.
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The parsed value is thrown away: parsing serves to get the reader's error message, which
// json::accept would not give.
Result<std::string> raw(std::string text) {
  if (!agent::nesting_within(text, agent::kMaxJsonDepth)) {
    return fail("the settings nest deeper than Pellory reads");
  }
  try {
    const json checked = json::parse(text);
  } catch (const json::parse_error& error) {
    return fail(error.what());
  }
  return text;
}

}  // namespace pellory::agent_clients
