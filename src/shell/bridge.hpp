#pragma once

// The host side of the command bridge before a handler runs: who may call, and turning a
// page's message into a `Call`. The toolkit's side lives in the backend.

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/result.hpp"
#include "shell/commands.hpp"

namespace pellory::shell {

inline constexpr std::string_view kForeignPageText =
    "the command bridge serves only the application's own pages";
// Command names are short; anything longer is garbage and is refused before a lookup.
inline constexpr std::size_t kCommandNameMaxBytes = 128;
// Each window's bridge secret: long enough that a foreign frame cannot guess it.
inline constexpr std::size_t kBridgeTokenBytes = 32;

// True when the web view's current page address lies within the app-local origin.
bool is_app_page(std::string_view uri, std::string_view origin);

// A fresh random secret as hexadecimal text, for one window's internals script.
std::string new_bridge_token();

// Whether a message's token is the window's own (compared without early exit).
bool token_matches(std::string_view expected, std::string_view given);

// A JSON call: the arguments must be an object (null and absent mean no arguments).
Result<Call> json_call(std::string_view command, std::string_view args_json,
                       std::string window_label);

// Checks a command name before any lookup.
Result<void> check_command_name(std::string_view command);

// Every answer reaches the page as one text, which the page's internals script reads back: the
// answer mark and the answer's JSON, or the failure mark and the failure's text as a JSON
// string (so that any bytes of it arrive, as valid UTF-8, and no failure reads as an answer).
inline constexpr char kAnswerMark = '=';
inline constexpr char kFailureMark = '!';

// WebKit carries the reply's text as a C string of UTF-8, and resolves the page's call with no
// value when the text is not valid UTF-8, so that the call would seem answered with null; a NUL
// byte would cut it short. Such an answer goes as this failure instead.
inline constexpr std::string_view kAnswerNotTextText =
    "the answer is not valid UTF-8 text without NUL bytes";

// The text of an answer already encoded as JSON (or the failure above).
std::string answer_text(std::string json_text);

// The text of a failure.
std::string failure_text(std::string_view text);

}  // namespace pellory::shell
