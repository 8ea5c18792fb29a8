#pragma once

#include <string>
#include <string_view>

namespace pellory::assets {

// Decodes "%XX" escapes (a "%" not followed by two hex digits stays as it is), then makes the
// result valid UTF-8.
std::string percent_decode(std::string_view text);

// The path of a request to the app-local origin: cut at the first "?" or "#", the origin
// removed from the front (an address of another origin gives ""), one trailing "/" dropped,
// escapes decoded.
std::string request_path(std::string_view uri, std::string_view origin);

}  // namespace pellory::assets
