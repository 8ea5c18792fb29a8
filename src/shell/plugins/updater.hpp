#pragma once

// The updater: asks the update service whether a newer version exists, downloads its package
// (the program file itself) whole into memory, checks its minisign signature against the
// build's public key, and installs it by renaming a fully written copy over the program file.
//
// The service answers the filled endpoint with 204 (or an empty body) when there is nothing
// newer, else with 200 and {"version": "1.2.3", "url": "<package address>",
// "signature": "<the package's .minisig text>"}.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace pellory::shell::plugins {

// The update description is a few hundred bytes; a larger answer is not one.
inline constexpr std::size_t kMaxUpdateDescriptionBytes = 64 * 1024;
// The program with its embedded front end is tens of megabytes; the package is held whole in
// memory, so a far larger answer is abandoned rather than kept.
inline constexpr std::size_t kMaxUpdatePackageBytes = 256 * 1024 * 1024;
// One bound for the description request and for the download.
inline constexpr std::chrono::seconds kUpdateRequestTimeout{300};

struct UpdaterSettings {
  std::string endpoint;  // with the {{target}}, {{arch}} and {{current_version}} markers
  std::string public_key;
  std::string current_version;
  std::chrono::seconds timeout = kUpdateRequestTimeout;
  std::size_t package_limit = kMaxUpdatePackageBytes;
};

struct UpdateOffer {
  std::string version;
  std::string url;
  std::string signature;
};

// The endpoint with its markers filled ("linux", the processor, the running version).
std::string filled_endpoint(const UpdaterSettings& settings);

// True when `offered` is a later dotted version than `current`; nothing when either is not a
// dotted list of numbers.
std::optional<bool> is_newer_version(std::string_view offered, std::string_view current);

// Asks the service; nothing when it offers no newer version.
Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& settings);

// Downloads the offered package and answers its bytes once its signature is verified.
Result<std::string> download_update(const UpdaterSettings& settings, const UpdateOffer& offer);

// Replaces `executable` with `package`: written beside it to a new file, synced, made
// executable, then renamed over it in one step. On any failure the old file stays as it was
// and no temporary file is left.
Result<void> install_update(std::string_view package, const std::filesystem::path& executable);

}  // namespace pellory::shell::plugins
