#pragma once
// The answer of the `service_settings` command: the build's service addresses for the front
// end's lookups (no secrets: both are sent in the clear with every request). A test run with
// the test-control socket may point the lookups at a fake service on this machine instead.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "config/build_settings.hpp"
#include "shell/test_control.hpp"

namespace pellory {

/** Read only when the test-control socket is on; other values are ignored. */
inline constexpr const char* kTestServiceVariable = "PELLORY_TEST_SERVICE_URL";

inline std::string service_url() {
  if (auto test_url = shell::test_service_address(kTestServiceVariable)) return *test_url;
  return std::string(config::build::kServiceUrl);
}

inline nlohmann::json service_settings_answer() {
  return nlohmann::json{{"serviceUrl", service_url()},
                        {"traktClientId", config::build::kTraktClientId}};
}

}  // namespace pellory
