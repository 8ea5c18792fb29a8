/*
 * Finds, fetches and installs a newer program file in three separate steps that share no state, so
 * the caller carries each result to the next. check_for_update fills the endpoint, reads the
 * description and gives an offer only when its version is later; download_update turns that offer
 * into verified bytes; install_update puts those bytes in the program's place. Both requests go
 * through get, which sets the time limit and refuses unexpected statuses. Failures come back as
 * results with a text.
 */
#include "shell/plugins/updater.hpp"

#include <atomic>
#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "lib/file_write.hpp"
#include "platform/linux/file_calls.hpp"
#include "shell/plugins/http_fetch.hpp"
#include "shell/plugins/minisign.hpp"

namespace pellory::shell::plugins {
namespace {

constexpr std::string_view kTarget = "linux";
#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif
// The installed program: readable and runnable by all, writable by its owner.
constexpr unsigned kProgramMode = 0755;
constexpr long kStatusOk = 200;
constexpr long kStatusNoContent = 204;

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
  // The search resumes after the inserted value, so a value that holds the marker itself is not
  // filled again, which could go on for ever.
  for (auto at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

// The text 1.2.3 gives 1, 2 and 3. As from_chars takes no sign or blank here and reports overflow
// as an error, v1.2, 1..2, 1.2-beta, a trailing dot and an empty text all give nothing.
std::optional<std::vector<unsigned long>> version_parts(std::string_view text) {
  std::vector<unsigned long> parts;
  for (;;) {
    unsigned long part = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), part);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    parts.push_back(part);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (text.empty()) return parts;
    if (text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
  }
}

Result<HttpResponse> get(const std::string& url, const UpdaterSettings& settings,
                         std::size_t limit) {
  // Nobody cancels an update request; the time limit ends a stalled one.
  const std::atomic<bool> never{false};
  HttpRequest request{.url = url, .timeout = settings.timeout};
  auto response = http_fetch(request, never, limit);
  if (!response) return response;
  // Both codes pass because the callers read 204 differently: no update for check_for_update, a
  // failure for download_update.
  if (response->status != kStatusOk && response->status != kStatusNoContent) {
    return fail("the update service answered " + std::to_string(response->status));
  }
  return response;
}

Result<UpdateOffer> read_offer(const std::string& body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  const auto text = [&](const char* key) -> std::optional<std::string> {
    // A body that did not parse is a discarded value and not an object, so it ends in the same
    // failure as a missing key.
    if (!json.is_object() || !json.contains(key) || !json[key].is_string()) return std::nullopt;
    return json[key].get<std::string>();
  };
  auto version = text("version");
  auto url = text("url");
  auto signature = text("signature");
  if (!version || !url || !signature) return fail("the update description is not valid");
  return UpdateOffer{std::move(*version), std::move(*url), std::move(*signature)};
}

}  // namespace

std::string filled_endpoint(const UpdaterSettings& settings) {
  std::string url = settings.endpoint;
  replace_all(url, "{{target}}", kTarget);
  replace_all(url, "{{arch}}", kArch);
  replace_all(url, "{{current_version}}", settings.current_version);
  return url;
}

std::optional<bool> is_newer_version(std::string_view offered, std::string_view current) {
  const auto later = version_parts(offered);
  const auto now = version_parts(current);
  if (!later || !now) return std::nullopt;
  // Numbers are compared, not text, so 1.10.0 is later than 1.9.0. By the prefix rule 1.2.0 is
  // later than 1.2, while equal versions give false.
  return *later > *now;  // element by element; a longer list wins over its own prefix
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& settings) {
  auto response = get(filled_endpoint(settings), settings, kMaxUpdateDescriptionBytes);
  if (!response) return failure(response);
  if (response->status == kStatusNoContent || response->body.empty()) {
    return std::optional<UpdateOffer>{};
  }
  auto offer = read_offer(response->body);
  if (!offer) return failure(offer);
  const auto newer = is_newer_version(offer->version, settings.current_version);
  if (!newer) return fail("the update service named an invalid version: " + offer->version);
  // Equal and older versions count as no update, so the service may go on describing the release
  // that already runs.
  if (!*newer) return std::optional<UpdateOffer>{};
  return std::optional<UpdateOffer>{std::move(offer.value())};
}

Result<std::string> download_update(const UpdaterSettings& settings, const UpdateOffer& offer) {
  auto response = get(offer.url, settings, settings.package_limit);
  if (!response) return failure(response);
  if (response->status != kStatusOk || response->body.empty()) {
    return fail("the update package is empty");
  }
  // The bytes leave this function only past this check. install_update makes none of its own, so
  // it must be given what this function returned.
  if (auto verified = minisign_verify(response->body, offer.signature, settings.public_key);
      !verified) {
    return fail("the update package is not signed by this program's maker: " +
                verified.error().message);
  }
  return std::move(response->body);
}

Result<void> install_update(std::string_view package, const std::filesystem::path& executable) {
  if (package.empty()) return fail("the update package is empty");
  auto folder = open_folder(executable.parent_path());
  if (!folder) return failure(folder);
  // Borrowed from folder, which must stay alive while the descriptor is used below. Staging and
  // renaming within this one folder avoids a move across file systems, which rename cannot do.
  const int at = folder.value().get();
  // Written whole under a fresh name first: only a complete, runnable file ever takes the
  // program's place.
  const std::string staged = temporary_name();
  Result<void> result = write_whole_in(at, staged, package);
  if (!result) return result;
  // The mode is set before the rename, so the program's name does not point, even briefly, to a
  // file that cannot be run.
  if (const int error = platform::set_permissions_at(at, staged, kProgramMode); error != 0) {
    result = fail(system_text(error));
  } else if (const int moved = platform::rename_at(at, staged, executable.filename().native());
             moved != 0) {
    result = fail(system_text(moved));
  } else {
    platform::sync_file(
        at);  // the rename is done; the folder's sync only makes it last a power cut
    return {};
  }
  // Reached when setting the mode or renaming failed; the program file is still the old one, and
  // only the staged copy has to go.
  platform::remove_at(at, staged, false);  // our own file, named only for this install
  return result;
}

}  // namespace pellory::shell::plugins
