/*
 * Decides whether a page's message may become a command call, and encodes what goes back. Page
 * origin and token are separate tests for the caller to make, as json_call checks only the name
 * and the arguments. Answers and failures leave as one marked text.
 */
#include "shell/bridge.hpp"

#include <fstream>
#include <random>

#include "lib/file_write.hpp"

namespace pellory::shell {

bool is_app_page(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  // What follows the origin must end the host, or `localhostx` would pass for `localhost`;
  // `origin` therefore carries no trailing slash.
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string new_bridge_token() {
  constexpr char kHex[] = "0123456789abcdef";
  std::random_device source;  // the system's entropy, not a seeded generator
  std::string token;
  for (std::size_t i = 0; i < kBridgeTokenBytes; ++i) {
    // Each byte gives two digits, high half first: 0x3a becomes "3a".
    const auto byte = static_cast<unsigned>(source()) & 0xffU;
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0xfU]);
  }
  return token;
}

bool token_matches(std::string_view expected, std::string_view given) {
  // An empty expected token matches nothing, not even an empty one.
  if (expected.empty() || expected.size() != given.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return difference == 0;
}

Result<void> check_command_name(std::string_view command) {
  if (command.empty() || command.size() > kCommandNameMaxBytes) {
    return fail("not a command name");
  }
  return {};
}

Result<Call> json_call(std::string_view command, std::string_view args_json,
                       std::string window_label) {
  if (auto checked = check_command_name(command); !checked) return checked.error();
  Call call;
  call.command = std::string(command);
  call.window_label = std::move(window_label);
  if (!args_json.empty()) {
    auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_discarded() || !(args.is_object() || args.is_null())) {
      return fail("command " + call.command + ": the arguments must be an object");
    }
    // A JSON null leaves the call's default empty object in place.
    if (args.is_object()) call.args = std::move(args);
  }
  return call;
}

std::string answer_text(std::string json_text) {
  if (!is_utf8(json_text) || json_text.find('\0') != std::string::npos) {
    return failure_text(kAnswerNotTextText);
  }
  json_text.insert(json_text.begin(), kAnswerMark);
  return json_text;
}

std::string failure_text(std::string_view text) {
  std::string out(1, kFailureMark);
  // Invalid bytes become U+FFFD, where the default handler would throw.
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return out;
}

}  // namespace pellory::shell
