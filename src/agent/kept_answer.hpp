#pragma once

// The page's answers to agents come to the host whole, through `agent_reply`. The answer to
// read_canvas runs to hundreds of kilobytes, nearly all of it the same from call to call while
// the canvas stays as it is; carrying it from the page costs more than anything else on the
// call's way. So the page may hand the end of a line over once, under a key, and later send
// only the lead of each answer with that key. The line that leaves is byte for byte the one
// the page would have sent whole.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace pellory::agent {

// `agent_reply` headers: keep the end of this line, from the byte offset `keep-from`, under the
// key `keep`; or end this line with the end kept under the key `kept`.
inline constexpr const char* kKeepHeader = "keep";
inline constexpr const char* kKeepFromHeader = "keep-from";
inline constexpr const char* kKeptHeader = "kept";

inline constexpr std::string_view kKeptEndGoneText =
    "agent_reply: no end of an answer is kept under that key";
inline constexpr std::string_view kBadKeepText =
    "agent_reply needs keep and keep-from (a byte offset in the line, at the start of a character)"
    " together, and not with kept";

// The line an answer stands for. Holds the one end kept last; used from one thread.
class KeptAnswerEnd {
 public:
  using Headers = std::map<std::string, std::string>;

  // The whole line for a body and its headers: the body as it is, or followed by the kept end.
  // Refuses a line that is not UTF-8 or longer than a line may be, and a key or offset that do
  // not fit. The line has room for its line feed, so that adding it copies nothing.
  Result<std::string> line(std::string_view body, const Headers& headers);

 private:
  std::string key_;
  std::string end_;
};

}  // namespace pellory::agent
