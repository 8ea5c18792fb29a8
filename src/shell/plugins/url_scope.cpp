/*
 * Decides whether an address may be fetched or handed to the system. Both checks take the scheme
 * first, then refuse unsafe characters, a web address without a host, and finally one that no
 * pattern of the scope in question matches. A refusal carries the address in its text.
 */
#include "shell/plugins/url_scope.hpp"

#include <algorithm>
#include <string>

#include "config/grants.hpp"
#include "shell/grants.hpp"

namespace pellory::shell::plugins {

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Spaces and control characters never belong in an address we pass on: a handler could read
// them as a second argument or a header break.
bool has_unsafe_char(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

bool has_host(std::string_view url) {
  const auto start = url.find("://");
  if (start == std::string_view::npos) return false;
  const auto authority = url.substr(start + 3);
  const auto end = authority.find_first_of("/?#");
  std::string_view host = authority.substr(0, end);
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  return !host.empty() && host.front() != ':';
}

template <typename Scope>
bool matches_any(const Scope& scope, std::string_view url) {
  return std::any_of(scope.begin(), scope.end(),
                     [&](std::string_view pattern) { return wildcard_match(pattern, url); });
}

Error not_allowed(std::string_view url) {
  return fail(std::string(kUrlNotAllowedText) + std::string(url));
}

}  // namespace

// The result is a view into `url` and lives no longer than the caller's text. Case is kept, so
// "HTTP" does not equal the "http" the checks compare with.
std::string_view url_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const auto scheme = url.substr(0, colon);
  const bool letter_first =
      (scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z');
  if (!letter_first || !std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) return {};
  return scheme;
}

Result<void> check_fetch_url(std::string_view url) {
  const auto scheme = url_scheme(url);
  const bool web = scheme == "http" || scheme == "https";
  if (!web || has_unsafe_char(url) || !has_host(url) ||
      !matches_any(config::kHttpScopeAllow, url)) {
    return not_allowed(url);
  }
  return {};
}

Result<void> check_open_url(std::string_view url) {
  const auto scheme = url_scheme(url);
  const bool web = scheme == "http" || scheme == "https";
  const bool known = web || scheme == "mailto" || scheme == "tel";
  // Only web addresses need a host: "tel:123" has no "://" and would fail has_host.
  if (!known || has_unsafe_char(url) || (web && !has_host(url)) ||
      !matches_any(config::kOpenerScopeAllow, url)) {
    return not_allowed(url);
  }
  return {};
}

}  // namespace pellory::shell::plugins
