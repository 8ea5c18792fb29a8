/*
 * Turns a request's address into a decoded path; the cuts come before the decoding, so an escaped
 * "?" (%3F) or "#" (%23) stays part of the path.
 */
#include "assets/url_path.hpp"

#include "lib/file_write.hpp"
#include "lib/percent_decode.hpp"

namespace pellory::assets {

std::string percent_decode(std::string_view text) {
  return lossy_utf8(percent_decode_bytes(text));
}

std::string request_path(std::string_view uri, std::string_view origin) {
  std::string_view rest = uri.substr(0, uri.find_first_of("?#"));
  if (!rest.starts_with(origin)) return "";
  rest.remove_prefix(origin.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  return percent_decode(rest);
}

}  // namespace pellory::assets
