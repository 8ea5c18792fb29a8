/*
 * Checks which addresses is_app_navigation lets a window go to, given the app's own origin.
 * Sharing the origin's text as a prefix is not enough: in the accepted rows it is followed by the
 * end, "/" or "?", while ".", "@" or ":8080" after it makes another origin. A blob address is
 * judged by the origin inside it.
 */
#include "shell/navigation.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace pellory::shell {
namespace {

TEST(IsAppNavigation, KeepsWindowsOnTheAppLocalOrigin) {
  constexpr const char* kOrigin = "pellory://localhost";
  const std::vector<std::pair<const char*, bool>> cases{
      {"pellory://localhost/index.html", true},
      {"pellory://localhost/", true},
      {"pellory://localhost", true},
      {"pellory://localhost?card=Books%2Fk2", true},
      {"pellory://localhost/#top", true},
      {"blob:pellory://localhost/4f1c", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"pellory://localhost.example.com/", false},
      {"pellory://localhost@example.com/", false},
      {"pellory://localhost:8080/", false},
      {"pellory://other/index.html", false},
      {"https://example.com/", false},
      {"http://localhost/", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<p>hi</p>", false},
      {"blob:https://example.com/4f1c", false},
      {"about:config", false},
      {"", false},
  };
  for (const auto& [uri, allowed] : cases)
    EXPECT_EQ(is_app_navigation(uri, kOrigin), allowed) << uri;
}

}  // namespace
}  // namespace pellory::shell
