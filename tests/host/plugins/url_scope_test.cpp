#include "shell/plugins/url_scope.hpp"

#include <gtest/gtest.h>

namespace pellory::shell::plugins {
namespace {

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

TEST(UrlScope, OpenerAllowsWebMailAndPhoneAddressesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/", true},
      {"http://example.com/page#frag", true},
      {"mailto:someone@example.com", true},
      {"tel:+15551234", true},
      {"file:///home/user/doc.pdf", false},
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

TEST(UrlScope, WildcardMatchesWholeText) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"mailto:*", "mailto:", true},
      {"mailto:*", "xmailto:a", false},
      {"http://*", "http://a/b/c", true},
      {"https://**", "https://a", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*", "", true},
      {"abc", "abcd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  }
}

}  // namespace
}  // namespace pellory::shell::plugins
