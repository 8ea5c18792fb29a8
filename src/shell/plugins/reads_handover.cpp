#include "shell/plugins/reads_handover.hpp"

#include <nlohmann/json.hpp>

namespace pellory::shell::plugins {

namespace {

// Room reserved for the braces and keys around each read and around the whole answer, so that a
// large answer is put together without growing its text again and again.
constexpr std::size_t kAnswerFrameBytes = 64;
constexpr std::size_t kReadFrameBytes = 96;

// A text as a JSON string, encoded as the bridge encodes one.
std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `"answer":<value>` with the value's JSON text as it stands, or `"error":<text>`.
void append_outcome(std::string& out, bool ok, const std::string& text) {
  out += ok ? "\"answer\":" : "\"error\":";
  out += ok ? text : quoted(text);
}

}  // namespace

std::string handed_over_text(const std::optional<Result<std::string>>& status,
                             const std::vector<ReadsAhead::TakenRead>& reads) {
  std::size_t size = kAnswerFrameBytes;
  for (const auto& read : reads)
    size += read.path.size() + read.text.size() + kReadFrameBytes;
  std::string out;
  out.reserve(size);
  out += '{';
  if (status) {
    out += "\"dataFolder\":{";
    append_outcome(out, status->ok(), status->ok() ? status->value() : status->error().message);
    out += "},";
  }
  out += "\"reads\":[";
  bool first = true;
  for (const auto& read : reads) {
    if (!first) out += ',';
    first = false;
    out += "{\"command\":" + quoted(read.command) + ",\"path\":" + quoted(read.path) +
           ",\"suffix\":" + quoted(read.suffix) + ',';
    append_outcome(out, read.ok, read.text);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace pellory::shell::plugins
