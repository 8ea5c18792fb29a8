#include "agent/messages.hpp"

#include "agent/framing.hpp"

namespace pellory::agent {

using nlohmann::json;

std::optional<json> parse_line(std::string_view line) {
  if (!nesting_within(line, kMaxJsonDepth)) return std::nullopt;
  json value = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

namespace {

// A walk over JSON text that checks its structure (strings ended, brackets matched) but decodes
// nothing: long strings are skipped a search for their closing quote at a time.
class JsonScan {
 public:
  explicit JsonScan(std::string_view text) : text_(text) {}

  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }

  // Moves past `c` after white space; false when something else is there.
  bool take(char c) {
    skip_space();
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // The next value's text, quotes and brackets included; nothing when it is not well formed.
  std::optional<std::string_view> value() {
    skip_space();
    const std::size_t start = at_;
    if (at_ == text_.size()) return std::nullopt;
    const char c = text_[at_];
    const bool ok = c == '"'                 ? skip_string()
                    : (c == '{' || c == '[') ? skip_nested()
                                             : skip_scalar();
    if (!ok) return std::nullopt;
    return text_.substr(start, at_ - start);
  }

 private:
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  // From the opening quote to past the closing one: a quote closes the string unless an odd
  // number of backslashes stands before it.
  bool skip_string() {
    for (std::size_t from = at_ + 1;;) {
      const std::size_t quote = text_.find('"', from);
      if (quote == std::string_view::npos) return false;
      std::size_t backslashes = 0;
      while (text_[quote - 1 - backslashes] == '\\')
        ++backslashes;
      from = quote + 1;
      if (backslashes % 2 == 0) {
        at_ = from;
        return true;
      }
    }
  }

  // An object or array, with the brackets inside it matched by kind.
  bool skip_nested() {
    std::string open;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!skip_string()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') {
        // Below the object that holds it: the same bound as a parsed line.
        if (open.size() + 1 >= static_cast<std::size_t>(kMaxJsonDepth)) return false;
        open.push_back(c);
      } else if (c == '}' || c == ']') {
        if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return false;
        open.pop_back();
        if (open.empty()) return true;
      }
    }
    return false;
  }

  bool skip_scalar() {
    const std::size_t start = at_;
    while (at_ < text_.size() &&
           std::string_view(",:]} \t\r\n{[\"").find(text_[at_]) == std::string_view::npos)
      ++at_;
    return at_ > start;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// A member name's text: the raw characters between the quotes, decoded only when they hold an
// escape.
std::optional<std::string> member_name(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"') return std::nullopt;
  const std::string_view raw = quoted.substr(1, quoted.size() - 2);
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  const json decoded = json::parse(quoted, nullptr, /*allow_exceptions=*/false);
  if (!decoded.is_string()) return std::nullopt;
  return decoded.get<std::string>();
}

// What the relay and the server need to know of a line's members, found by a scan.
struct TopMembers {
  std::optional<std::string_view> id;  // the text of the last `id` member's value
  bool method_is_text = false;
  bool result_or_error = false;
};

// The members of a line that is one JSON object; nothing for any other line.
std::optional<TopMembers> top_members(std::string_view line) {
  JsonScan scan(line);
  if (!scan.take('{')) return std::nullopt;
  TopMembers members;
  if (!scan.take('}')) {
    do {
      const auto name_text = scan.value();
      const auto name = name_text ? member_name(*name_text) : std::nullopt;
      if (!name || !scan.take(':')) return std::nullopt;
      const auto value = scan.value();
      if (!value) return std::nullopt;
      // A repeated member counts with its last value, as when the line is parsed whole.
      if (*name == "id") members.id = value;
      if (*name == "method") members.method_is_text = value->front() == '"';
      if (*name == "result" || *name == "error") members.result_or_error = true;
    } while (scan.take(','));
    if (!scan.take('}')) return std::nullopt;
  }
  if (!scan.at_end()) return std::nullopt;
  return members;
}

}  // namespace

std::optional<json> answer_id_of(std::string_view line) {
  const auto members = top_members(line);
  if (!members || !members->id || members->method_is_text) return std::nullopt;
  const auto parsed = parse_line(*members->id);
  if (!parsed || !(parsed->is_number() || parsed->is_string())) return std::nullopt;
  return parsed;
}

bool asks_answer(std::string_view line) {
  const auto members = top_members(line);
  // A line that is no object is answered with an error.
  if (!members) return true;
  // An id is a number or a text: its value's first character tells which.
  const char first = members->id && !members->id->empty() ? members->id->front() : '\0';
  const bool has_id = first == '"' || first == '-' || (first >= '0' && first <= '9');
  return has_id && (members->method_is_text || !members->result_or_error);
}

std::optional<json> id_of(const json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end() || !(id->is_number() || id->is_string())) return std::nullopt;
  return *id;
}

std::optional<std::string> method_of(const json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return std::nullopt;
  return method->get<std::string>();
}

std::string success(const json& id, json result) {
  return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}}.dump();
}

std::string failure(const json& id, int code, std::string_view message) {
  return json{{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}}
      .dump();
}

std::string tool_refusal(const json& id, std::string_view text) {
  json content = json::array({json{{"text", text}, {"type", "text"}}});
  return success(id, json{{"content", std::move(content)}, {"isError", true}});
}

std::string busy_line() {
  return failure(nullptr, kServerBusy, kBusyText);
}

std::string unread_line() {
  return failure(nullptr, kAnswersUnread, kUnreadText);
}

std::optional<LinkEnd> link_end_of(std::string_view line) {
  static const std::string busy = busy_line();
  static const std::string unread = unread_line();
  if (line == busy) return LinkEnd{kServerBusy, kBusyText};
  if (line == unread) return LinkEnd{kAnswersUnread, kUnreadText};
  return std::nullopt;
}

}  // namespace pellory::agent
