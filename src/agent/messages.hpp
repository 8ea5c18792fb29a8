#pragma once

// The JSON-RPC pieces the relay reads and writes itself. Everything it writes is compact JSON
// whose objects list their members sorted by key; lines it passes through are never rewritten.
// The socket server reads no more of a line than whether it asks for an answer, and writes lines
// of its own only to a peer it turns away or ends, saying why.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pellory::agent {

// JSON-RPC error codes the relay answers with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInternalError = -32603;
// The application turned the connection away: every place for a connection is taken.
inline constexpr int kServerBusy = -32000;
// The application ended the connection: the answers it had for the peer went unread.
inline constexpr int kAnswersUnread = -32001;

inline constexpr std::string_view kNotJsonText = "Not JSON";
inline constexpr std::string_view kNotRequestText = "Not a request";
inline constexpr std::string_view kTooLongText = "Request too long";
inline constexpr std::string_view kNoMethodPrefix = "Pellory has no ";
inline constexpr std::string_view kClosedText = "Pellory was closed before it answered.";
inline constexpr std::string_view kNotStartedText =
    "Pellory didn't start in time. Ask the user to open Pellory, then try again.";
inline constexpr std::string_view kBusyText =
    "Pellory is busy with other agent connections; try again";
inline constexpr std::string_view kUnreadText =
    "Pellory closed the connection because its answers were not being read; try again";
// The id the relay gives the client's `initialize` when it replays it on a new link.
inline constexpr std::string_view kHelloId = "pellory-relay-hello";

// A line as JSON: none when it is not JSON (or nests deeper than the framing allows). The line
// `null` is JSON, so it stays apart from a line that does not parse.
std::optional<nlohmann::json> parse_line(std::string_view line);

// The request id: `id` when it is a number or a text.
std::optional<nlohmann::json> id_of(const nlohmann::json& message);
// The method: `method` when it is a text.
std::optional<std::string> method_of(const nlohmann::json& message);

// The id of an answer: the line is one JSON object whose `id` is a number or a text and which
// has no `method` text. Found by walking the object's members without decoding the values, so
// that a large answer passing through costs a scan, not a parse; the id alone is parsed.
// Nothing for a line that is no such object.
std::optional<nlohmann::json> answer_id_of(std::string_view line);

// Whether the application answers the line: any line but a JSON object whose `id` is no number
// or text (a notification), or one without a `method` text that holds `result` or `error` (a
// response). Found by the same scan as `answer_id_of`.
bool asks_answer(std::string_view line);

std::string success(const nlohmann::json& id, nlohmann::json result);
std::string failure(const nlohmann::json& id, int code, std::string_view message);
// A tool result that tells the agent why its call could not be made.
std::string tool_refusal(const nlohmann::json& id, std::string_view text);
// The line the application writes to a peer it turns away because every place is taken, before
// it closes the connection: an error without an id, which a relay reads as the reason.
std::string busy_line();
// The line the application writes to a peer it ends because it holds more answers unread than any
// other while the application holds too many for all of them, before it closes the connection.
std::string unread_line();

// Why the application ended a link, as the calls on it hear it.
struct LinkEnd {
  int code;
  std::string_view text;
};
// The reason a line of the application gives when it is one of the two lines above.
std::optional<LinkEnd> link_end_of(std::string_view line);

}  // namespace pellory::agent
