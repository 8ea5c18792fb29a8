#pragma once
// The answer of the `service_settings` command: the build's service addresses for the front
// end's lookups (no secrets: both are sent in the clear with every request). A test run with
// the test-control socket may point the lookups at a fake service on this machine instead.

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "config/build_settings.hpp"
#include "shell/test_control.hpp"

namespace pellory {

/** Read only when the test-control socket is on; other values are ignored. */
inline constexpr const char* kTestServiceVariable = "PELLORY_TEST_SERVICE_URL";

/** Only a fake on this machine may stand in for the build's service. */
inline constexpr std::string_view kTestServicePrefix = "http://127.0.0.1:";

inline std::string service_url() {
  const char* control = std::getenv(shell::kTestControlVariable);
  const char* test_url = std::getenv(kTestServiceVariable);
  if (control != nullptr && *control != '\0' && test_url != nullptr &&
      std::string_view(test_url).starts_with(kTestServicePrefix)) {
    return test_url;
  }
  return std::string(config::build::kServiceUrl);
}

inline nlohmann::json service_settings_answer() {
  return nlohmann::json{{"serviceUrl", service_url()},
                        {"traktClientId", config::build::kTraktClientId}};
}

}  // namespace pellory
