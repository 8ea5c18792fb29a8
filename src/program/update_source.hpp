#pragma once
// Where updates come from: the build's update service and signing key. A test run with the
// test-control socket may point the updater at a fake service on this machine, with the key
// its packages are signed with.

#include <optional>
#include <string>
#include <utility>

#include "program/shell_config.hpp"
#include "shell/test_control.hpp"

namespace pellory {

/** Read only when the test-control socket is on; other values are ignored. */
inline constexpr const char* kTestUpdateUrlVariable = "PELLORY_TEST_UPDATE_URL";
inline constexpr const char* kTestUpdateKeyVariable = "PELLORY_TEST_UPDATE_PUBKEY";

struct UpdateSource {
  std::string endpoint;  // with the {{target}}, {{arch}} and {{current_version}} markers
  std::string public_key;
};

inline std::optional<UpdateSource> test_update_source() {
  auto url = shell::test_service_address(kTestUpdateUrlVariable);
  auto key = shell::test_setting(kTestUpdateKeyVariable);
  if (!url || !key) return std::nullopt;
  return UpdateSource{std::move(*url), std::move(*key)};
}

/** The update service and key in force; nothing when the build names none. */
inline std::optional<UpdateSource> update_source() {
  if (auto test = test_update_source()) return test;
  auto endpoint = config::update_endpoint();
  auto key = config::update_public_key();
  if (!endpoint || !key) return std::nullopt;
  return UpdateSource{std::move(*endpoint), std::move(*key)};
}

}  // namespace pellory
