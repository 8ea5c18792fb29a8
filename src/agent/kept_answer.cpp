/*
 * Turns the body and headers of an answer into the full line, either as it came or completed with
 * an end remembered from an earlier call. One key and one end are held at a time, so a call that
 * keeps a new end replaces the former pair, and later calls must name the new key.
 */
#include "agent/kept_answer.hpp"

#include <charconv>
#include <optional>

#include "agent/framing.hpp"
#include "lib/file_write.hpp"

namespace pellory::agent {

namespace {

// The view points into the map's own string, so it is valid only while `headers` lives unchanged.
std::optional<std::string_view> header(const KeptAnswerEnd::Headers& headers, const char* name) {
  const auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

// Accepts plain decimal digits that fill the whole text: "12" gives 12, while "12x", "-1", an
// empty text and a number too large for `size_t` give nothing.
std::optional<std::size_t> offset_of(std::string_view text) {
  std::size_t offset = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, offset);
  if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
  return offset;
}

Error bad_line() {
  return fail("agent_reply needs a line of UTF-8 text of at most " + std::to_string(kMaxLineBytes) +
              " bytes");
}

std::string joined(std::string_view body, std::string_view end) {
  std::string line;
  line.reserve(body.size() + end.size() + 1);
  line.append(body);
  line.append(end);
  return line;
}

}  // namespace

Result<std::string> KeptAnswerEnd::line(std::string_view body, const Headers& headers) {
  if (body.size() > kMaxLineBytes || !is_utf8(body)) return bad_line();
  const auto keep = header(headers, kKeepHeader);
  const auto keep_from = header(headers, kKeepFromHeader);
  const auto kept = header(headers, kKeptHeader);
  if (kept) {
    if (keep || keep_from) return fail(std::string(kBadKeepText));
    // An empty `key_` means nothing has been kept yet, so an empty `kept` header cannot match it.
    if (key_.empty() || *kept != key_) return fail(std::string(kKeptEndGoneText));
    if (body.size() + end_.size() > kMaxLineBytes) return bad_line();
    return joined(body, end_);
  }
  if (!keep && !keep_from) return joined(body, {});
  const auto from = keep_from ? offset_of(*keep_from) : std::nullopt;
  // Both halves are whole characters, so every lead sent with the end makes UTF-8 again.
  if (!keep || keep->empty() || !from || *from > body.size() || !is_utf8(body.substr(*from))) {
    return fail(std::string(kBadKeepText));
  }
  // Stored only after every check has passed, so a refused call leaves the former end usable. With
  // a body of 10 bytes and offset 4, the last 6 are copied.
  key_ = *keep;
  end_ = body.substr(*from);
  return joined(body, {});
}

}  // namespace pellory::agent
