/*
 * Runs two address filters over tables of addresses and expected verdicts, one for addresses to
 * fetch and one for addresses to open outside the program. Rows are independent, and a failing row
 * prints its address.
 */
#include "shell/plugins/url_scope.hpp"

#include <gtest/gtest.h>

namespace pellory::shell::plugins {
namespace {

// A web scheme alone is not enough: a missing host, a space in the host, or a line break that
// could begin another header line makes the address fail.
TEST(UrlScope, FetchAllowsOnlyWebAddressesWithAHost) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a?b=c", true},
      {"http://example.com", true},
      {"http://localhost:8080/x", true},
      {"http://127.0.0.1:5000/api", true},
      {"http://user@example.com/", true},
      {"HTTPS://example.com/", false},  // scopes are matched as written
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"data:text/plain,hi", false},
      {"javascript:alert(1)", false},
      {"https:///nohost", false},
      {"https://", false},
      {"https://exa mple.com/", false},
      {"https://example.com/\r\nX-Injected: 1", false},
      {"example.com", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases)
    EXPECT_EQ(check_fetch_url(url).ok(), allowed) << url;
}

// Mail and phone addresses pass here as well. A leading space is refused and not trimmed, and
// "mailto" without its colon is no scheme.
TEST(UrlScope, OpenerAllowsWebMailAndPhoneAddressesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/", true},
      {"http://example.com/page#frag", true},
      {"mailto:someone@example.com", true},
      {"tel:+15551234", true},
      {"mailto:someone@example.org", true},
      {"tel:+123", true},
      {"https://example.org/a", true},
      {"http://example.org", true},
      {"file:///home/user/doc.pdf", false},
      {"file:///etc/passwd", false},
      {" https://example.org", false},
      {"/home/user/doc.pdf", false},
      {"smb://server/share", false},
      {"x-scheme-handler:anything", false},
      {"javascript:alert(1)", false},
      {"mailto:a@b.c\nattach=/etc/passwd", false},
      {"https://", false},
      {"mailto", false},
  };
  for (const auto& [url, allowed] : cases)
    EXPECT_EQ(check_open_url(url).ok(), allowed) << url;
}

}  // namespace
}  // namespace pellory::shell::plugins
