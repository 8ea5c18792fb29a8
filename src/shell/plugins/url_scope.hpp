#pragma once

// Matching addresses against the URL scopes of the HTTP and opener plug-ins (the window grants'
// own patterns, config::kHttpScopeAllow and config::kOpenerScopeAllow).

#include <string_view>

#include "lib/result.hpp"

namespace pellory::shell::plugins {

inline constexpr std::string_view kUrlNotAllowedText = "the address is not allowed: ";

// The scheme of an address as written ("" when it has none).
std::string_view url_scheme(std::string_view url);

// An address the HTTP plug-in may fetch: http or https with a host, no spaces or control
// characters, and matching an HTTP scope pattern.
Result<void> check_fetch_url(std::string_view url);

// An address the opener may hand to the system: http, https, mailto or tel, no spaces or
// control characters, and matching an opener scope pattern.
Result<void> check_open_url(std::string_view url);

}  // namespace pellory::shell::plugins
