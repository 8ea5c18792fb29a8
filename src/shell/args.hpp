#pragma once

// Taking a call's arguments by key. A missing or ill-typed key refuses the call with a text
// that names the command and the key, before the command runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"
#include "shell/commands.hpp"

namespace pellory::shell {

Result<std::string> string_arg(const Call& call, std::string_view key);
Result<bool> bool_arg(const Call& call, std::string_view key);
Result<double> number_arg(const Call& call, std::string_view key);
Result<std::uint64_t> unsigned_arg(const Call& call, std::string_view key);

// Optional keys: absent or null gives nothing; present with the wrong type is still refused.
Result<std::optional<std::string>> optional_string_arg(const Call& call, std::string_view key);
Result<std::optional<bool>> optional_bool_arg(const Call& call, std::string_view key);
Result<std::optional<double>> optional_number_arg(const Call& call, std::string_view key);

// "command X: missing argument `key`" / "command X: argument `key` must be <kind>"
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string ill_typed_argument_text(std::string_view command, std::string_view key,
                                    std::string_view kind);

}  // namespace pellory::shell
