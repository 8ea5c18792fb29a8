/*
 * Checks that the update address uses https on the configured host, with its placeholders left
 * unfilled, and that the description keeps its fixed length and final period.
 */
#include "program/shell_config.hpp"

#include <gtest/gtest.h>

namespace pellory::config {
namespace {

TEST(UpdateEndpoint, IsAnHttpsAddressOnTheConfiguredHostOrNothing) {
  EXPECT_FALSE(update_endpoint_for("").has_value());
  EXPECT_EQ(update_endpoint_for("updates.example.org"),
            "https://updates.example.org/v1/update/{{target}}/{{arch}}/{{current_version}}");
}

TEST(ShellConfig, TheDescriptionIsOneSentenceOfEightyCharacters) {
  EXPECT_EQ(kDescription.size(), 80U);
  EXPECT_TRUE(kDescription.ends_with("."));
}

}  // namespace
}  // namespace pellory::config
