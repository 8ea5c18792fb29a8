#include "lib/base64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace pellory {
namespace {

std::string encoded(const std::string& text) {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Base64, EncodesWithPadding) {
  // The standard's own vectors: every length of the last group, and the empty input.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(encoded(bytes), text) << text;
}

}  // namespace
}  // namespace pellory
