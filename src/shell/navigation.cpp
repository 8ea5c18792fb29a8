#include "shell/navigation.hpp"

#include <array>

namespace pellory::shell {

namespace {

// Frames start on these before their content arrives; they carry nothing from elsewhere.
constexpr std::array<std::string_view, 2> kEmptyDocuments{"about:blank", "about:srcdoc"};

// True when `uri` is `origin` itself or continues it with a path, query or fragment; a longer
// host ("localhost.example") or user info ("localhost@host") is another origin.
bool within_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace

bool is_app_navigation(std::string_view uri, std::string_view origin) {
  for (std::string_view empty : kEmptyDocuments) {
    if (uri == empty) return true;
  }
  constexpr std::string_view kBlob = "blob:";
  if (uri.starts_with(kBlob)) uri.remove_prefix(kBlob.size());
  return within_origin(uri, origin);
}

}  // namespace pellory::shell
