#pragma once

#include <jsc/jsc.h>

#include <nlohmann/json.hpp>

#include "lib/result.hpp"

namespace pellory::shell::gtk {

// A script's result as JSON; undefined and values JSON cannot express become null.
Result<nlohmann::json> js_value_to_json(JSCValue* value);

}  // namespace pellory::shell::gtk
