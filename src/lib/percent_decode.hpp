#pragma once

#include <string>
#include <string_view>

namespace pellory {

// "%" followed by two hexadecimal digits becomes that byte; anything else passes unchanged. The
// result is bytes, not checked as UTF-8: file names need not be UTF-8.
std::string percent_decode_bytes(std::string_view text);

}  // namespace pellory
