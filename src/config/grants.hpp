#pragma once

// The window grants: which shell and plug-in commands each kind of window may call. Windows
// are told apart by label pattern; a label no pattern matches (capture windows) gets nothing.
// The program's own commands are not in this table: they check their caller themselves.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace pellory::config {

// One bit per permission set, so a grant names every set that holds the command.
enum PermissionSet : std::uint8_t {
  kMainWindowSet = 1 << 0,
  kCardWindowsSet = 1 << 1,
  kPadWindowsSet = 1 << 2,
};
inline constexpr std::uint8_t kAllWindowSets = kMainWindowSet | kCardWindowsSet | kPadWindowsSet;

struct PermissionSetPattern {
  std::string_view name;
  std::string_view label_pattern;  // `*` stands for any run of characters
  PermissionSet set;
};

inline constexpr std::array kPermissionSets{
    PermissionSetPattern{"main-window", "main", kMainWindowSet},
    PermissionSetPattern{"card-windows", "card-*", kCardWindowsSet},
    PermissionSetPattern{"pad-windows", "pad-*", kPadWindowsSet},
};

// A command ("<plugin>.<command>") and the permission sets that may call it.
struct CommandGrant {
  std::string_view command;
  std::uint8_t sets;
};

// Every granted command, each once; anything not listed is refused.
std::span<const CommandGrant> command_grants();

// URL patterns (WHATWG URL Pattern syntax) the HTTP plug-in's five commands may fetch.
inline constexpr std::array<std::string_view, 4> kHttpScopeAllow{
    "https://**", "http://**", "http://localhost:*", "http://127.0.0.1:*"};

// Wildcard patterns (`*` for any run of characters) matched against the whole address the
// opener is asked to open, for every window that holds an opener grant.
inline constexpr std::array<std::string_view, 4> kOpenerScopeAllow{"mailto:*", "tel:*", "http://*",
                                                                   "https://*"};

}  // namespace pellory::config
