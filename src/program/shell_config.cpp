/*
 * Turns the build's settings into values for the shell and the updater, with an empty update host
 * or key becoming nullopt so that callers can test for absence.
 */
#include "program/shell_config.hpp"

#include "config/build_settings.hpp"

namespace pellory::config {

std::string_view identifier() {
  return build::kIdentifier;
}

std::optional<std::string> update_endpoint_for(std::string_view host) {
  if (host.empty()) return std::nullopt;
  return "https://" + std::string(host) + std::string(kUpdatePath);
}

std::optional<std::string> update_endpoint() {
  return update_endpoint_for(build::kUpdateHost);
}

std::optional<std::string> update_public_key() {
  if (build::kUpdatePublicKey.empty()) return std::nullopt;
  return std::string(build::kUpdatePublicKey);
}

shell::ShellIdentity shell_identity() {
  return shell::ShellIdentity{
      .product_name = kProductName,
      .version = kVersion,
      .identifier = identifier(),
      .app_scheme = kAppScheme,
      .app_origin = kAppOrigin,
  };
}

}  // namespace pellory::config
