#pragma once

// Linking this application into the settings of the known AI clients: finding each client's
// settings file, telling whether this copy is registered there, and adding or removing the one
// server entry "pellory" that starts this executable as the agent relay. Files that belong to
// other programs are changed as little as possible, checked after every write, and put back
// when the change does not hold.

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace pellory::agent_clients {

namespace fs = std::filesystem;

enum class Client { kClaudeDesktop, kClaudeCode, kCodex };
inline constexpr std::array kClients{Client::kClaudeDesktop, Client::kClaudeCode, Client::kCodex};

enum class ClientLink { kNotInstalled, kNotConnected, kConnected, kElsewhere, kUnreadable };

struct ClientStatus {
  Client client;
  ClientLink link;
};

std::string_view client_name(Client client);
std::optional<Client> client_of(std::string_view name);
std::string_view link_name(ClientLink link);
// The statuses as the commands answer them: [{"client":…,"link":…}, …].
nlohmann::json to_json(const std::vector<ClientStatus>& statuses);

// The folders settings files are looked for in.
struct Places {
  fs::path home;
  fs::path config;
  fs::path local;
  std::optional<fs::path> codex_home;  // CODEX_HOME when set and not empty

  static Result<Places> of();
};

inline constexpr std::string_view kNotFoundText =
    "Pellory couldn't find this app on this computer.";
inline constexpr std::string_view kDidNotHoldText =
    "The change to this app's settings file didn't hold, so Pellory put the file back as it was.";

std::optional<fs::path> settings_file(Client client, const Places& places);
// A settings file's text: empty when it does not exist; the "couldn't read" text when it cannot
// be read or is not UTF-8.
Result<std::string> read(const fs::path& path);
ClientLink link_in(Client client, std::string_view text, std::string_view executable);
std::vector<ClientStatus> statuses(const Places& places, std::string_view executable);
// Adds (connect) or removes the entry, verifies it, and undoes a change that did not hold.
Result<void> change(Client client, const Places& places, std::string_view executable, bool connect);

// Replaces the file at `path` (or, for a symbolic link, at the file it points to) with `bytes`
// through a temporary file beside it, keeping its permission bits.
Result<void> write_settings(const fs::path& path, std::string_view bytes);

}  // namespace pellory::agent_clients
