/*
 * Finds a client's settings file, judges the link recorded in it and edits that link. The status
 * listing and the edit take the same path: settings_file gives the path, read loads the text, and
 * link_in judges it with the TOML or the JSON reader, chosen by client. An edit sits between two
 * such reads: changed_text builds the new text in memory, write_settings swaps it in, and the text
 * read back must show the wanted state. Nothing is remembered between calls.
 */
#include "agent_clients/clients.hpp"

#include <algorithm>
#include <cerrno>

#include "agent_clients/json_file.hpp"
#include "agent_clients/toml_file.hpp"
#include "lib/bounded_read.hpp"
#include "lib/file_write.hpp"
#include "platform/linux/file_calls.hpp"
#include "platform/linux/xdg_dirs.hpp"

namespace pellory::agent_clients {

namespace {

using nlohmann::json;

constexpr std::string_view kEntryName = "pellory";
constexpr std::string_view kRelaySwitch = "--mcp";
constexpr std::string_view kJsonServers = "mcpServers";
constexpr std::string_view kTomlServers = "mcp_servers";
// A settings file larger than this is not one Pellory edits (clients keep theirs far smaller).
constexpr std::size_t kMaxSettingsBytes = 64 * 1024 * 1024;
// A new settings file is private to its user.
constexpr unsigned kNewFileMode = 0600;
constexpr unsigned kPermissionBits = 07777;
// Symbolic links followed before a chain counts as a loop.
constexpr int kMaxLinks = 40;

Error unreadable() {
  return fail(std::string(kUnreadableText));
}

// Elsewhere means that the entry's name is taken, but not by a usable link to this copy: the
// command is missing, blank, not a string or another program, or the relay switch is absent. After
// trimming, the comparison is by exact text, so the same program reached by a different path is
// elsewhere too.
ClientLink link_of(const json* command, bool has_switch, std::string_view executable) {
  if (command == nullptr || !command->is_string() || !has_switch) return ClientLink::kElsewhere;
  std::string_view text = command->get_ref<const std::string&>();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return ClientLink::kElsewhere;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  return text == executable ? ClientLink::kConnected : ClientLink::kElsewhere;
}

ClientLink link_of_entry(const json& entry, std::string_view executable) {
  const json* command = nullptr;
  bool has_switch = false;
  if (entry.is_object()) {
    if (const auto found = entry.find("command"); found != entry.end()) command = &*found;
    if (const auto args = entry.find("args"); args != entry.end() && args->is_array()) {
      has_switch = std::ranges::find(*args, json(kRelaySwitch)) != args->end();
    }
  }
  return link_of(command, has_switch, executable);
}

std::vector<fs::path> subfolders(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  // A missing or unreadable folder yields the end iterator, so the result is an empty list, not an
  // error. An error midway keeps the folders found so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind_error;
    if (fs::is_directory(it->path(), kind_error)) found.push_back(it->path());
  }
  // Directory order is unspecified and the caller chooses partly by position, so sorting makes its
  // choice repeatable.
  std::ranges::sort(found);
  return found;
}

// The config file written last wins. When no candidate holds one, the first candidate folder that
// exists gives the path of a file still to be created, and no folder at all means the client is
// not installed.
std::optional<fs::path> claude_desktop_file(const Places& places) {
  std::vector<fs::path> candidates = subfolders(places.local / "Claude-Data");
  for (const fs::path& package : subfolders(places.local / "Packages")) {
    if (lossy_utf8(package.filename().string()).starts_with("Claude_")) {
      candidates.push_back(package / "LocalCache" / "Roaming" / "Claude");
    }
  }
  candidates.push_back(places.config / "Claude");
  std::optional<fs::path> newest;
  fs::file_time_type newest_time;
  for (const fs::path& folder : candidates) {
    std::error_code error;
    const fs::path file = folder / "claude_desktop_config.json";
    const auto time = fs::last_write_time(file, error);
    if (error) continue;
    // On equal times the later candidate wins, so the folder under config, which is added last,
    // beats the others.
    if (!newest || time >= newest_time) {
      newest = file;
      newest_time = time;
    }
  }
  if (newest) return newest;
  for (const fs::path& folder : candidates) {
    std::error_code error;
    if (fs::is_directory(folder, error)) return folder / "claude_desktop_config.json";
  }
  return std::nullopt;
}

// The file a path finally names, following symbolic links (also dangling ones).
Result<fs::path> link_target(fs::path path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code error;
    // A missing path is not a symbolic link, so a dangling chain ends at the name it points to,
    // and the file can be created there.
    if (!fs::is_symlink(path, error)) return path;
    const fs::path next = fs::read_symlink(path, error);
    if (error) return fail(system_text(error));
    // A relative target counts from the link's own folder: /home/u/.claude.json pointing to
    // dots/c.json gives /home/u/dots/c.json.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return fail(system_text(ELOOP));
}

// The new text of a settings file, or the change's failure.
Result<std::string> changed_text(Client client, std::string_view before,
                                 std::string_view executable, bool connect) {
  if (client == Client::kCodex) {
    return connect ? toml_connect(before, kTomlServers, kEntryName, executable)
                   : toml_disconnect(before, kTomlServers, kEntryName);
  }
  auto file = JsonFile::parse(before);
  if (!file) return file.error();
  auto servers = file->servers();
  if (!servers) return servers.error();
  if (!connect) {
    // Without an entry the text goes back untouched instead of through render, which would rebuild
    // its layout; change then sees no difference and writes nothing.
    if (servers->get(kEntryName) == nullptr) return std::string(before);
    servers->remove(kEntryName);
  } else {
    Members entry;
    if (client == Client::kClaudeCode) entry.set("type", agent_clients::quoted("stdio"));
    entry.set("command", agent_clients::quoted(executable));
    entry.set("args", "[" + agent_clients::quoted(kRelaySwitch) + "]");
    if (client == Client::kClaudeCode) entry.set("env", "{}");
    // Level 2 because the entry sits in the server map, which sits in the top object: with a
    // two-space indent its members start at 6 spaces and its closing brace at 4.
    auto text = raw(file->render(entry, 2));
    if (!text) return text.error();
    // An existing entry is replaced whole at its old position, so members added to it by hand are
    // not kept.
    servers->set(kEntryName, std::move(text.value()));
  }
  if (auto stored = file->set_servers(servers.value()); !stored) return stored.error();
  return file->render();
}

}  // namespace

std::string_view client_name(Client client) {
  switch (client) {
    case Client::kClaudeDesktop:
      return "claude-desktop";
    case Client::kClaudeCode:
      return "claude-code";
    case Client::kCodex:
      return "codex";
  }
  return "";
}

std::optional<Client> client_of(std::string_view name) {
  for (Client client : kClients) {
    if (client_name(client) == name) return client;
  }
  return std::nullopt;
}

std::string_view link_name(ClientLink link) {
  switch (link) {
    case ClientLink::kNotInstalled:
      return "not-installed";
    case ClientLink::kNotConnected:
      return "not-connected";
    case ClientLink::kConnected:
      return "connected";
    case ClientLink::kElsewhere:
      return "elsewhere";
    case ClientLink::kUnreadable:
      return "unreadable";
  }
  return "";
}

json to_json(const std::vector<ClientStatus>& list) {
  json out = json::array();
  for (const ClientStatus& status : list) {
    json item = json::object();
    item["client"] = client_name(status.client);
    item["link"] = link_name(status.link);
    out.push_back(std::move(item));
  }
  return out;
}

Result<Places> Places::of() {
  const auto home = platform::env_value("HOME");
  if (!home || home->empty()) return fail("the home folder is not known");
  auto config = platform::xdg_base_dir(platform::env_value("XDG_CONFIG_HOME"), home, ".config");
  if (!config) return config.error();
  // The config and local folders are the same here, so all candidates for the desktop client lie
  // under the XDG config folder.
  Places places{*home, config.value(), config.value(), std::nullopt};
  if (auto codex = platform::env_value("CODEX_HOME"); codex && !codex->empty()) {
    places.codex_home = fs::path(*codex);
  }
  return places;
}

// The test for an installed client differs: Claude Code needs the file itself, while for Codex the
// folder is enough and the returned config.toml may not exist yet. In that case read gives empty
// text and a connect creates the file.
std::optional<fs::path> settings_file(Client client, const Places& places) {
  std::error_code error;
  switch (client) {
    case Client::kClaudeCode: {
      const fs::path file = places.home / ".claude.json";
      if (fs::is_regular_file(file, error)) return file;
      return std::nullopt;
    }
    case Client::kCodex: {
      const fs::path folder = places.codex_home.value_or(places.home / ".codex");
      if (fs::is_directory(folder, error)) return folder / "config.toml";
      return std::nullopt;
    }
    case Client::kClaudeDesktop:
      return claude_desktop_file(places);
  }
  return std::nullopt;
}

Result<std::string> read(const fs::path& path) {
  auto read = read_bounded_file(path, kMaxSettingsBytes);
  if (!read || (read.value() && !is_utf8(*read.value()))) return unreadable();
  return read.value() ? std::move(*read.value()) : std::string();
}

// Both formats are judged in the same order: text that does not parse, or a server map that is not
// an object, is unreadable; a missing map or entry is not connected; an entry that is present goes
// to link_of_entry.
ClientLink link_in(Client client, std::string_view text, std::string_view executable) {
  if (client == Client::kCodex) {
    auto doc = TomlDocument::parse(std::string(text));
    if (!doc) return ClientLink::kUnreadable;
    const auto servers = doc->tree.find(std::string(kTomlServers));
    if (servers == doc->tree.end()) return ClientLink::kNotConnected;
    if (!servers->is_object()) return ClientLink::kUnreadable;
    const auto entry = servers->find(std::string(kEntryName));
    if (entry == servers->end()) return ClientLink::kNotConnected;
    return link_of_entry(*entry, executable);
  }
  auto file = JsonFile::parse(text);
  if (!file) return ClientLink::kUnreadable;
  auto servers = file->servers();
  if (!servers) return ClientLink::kUnreadable;
  const std::string* entry = servers->get(kEntryName);
  if (entry == nullptr) return ClientLink::kNotConnected;
  return link_of_entry(json::parse(*entry, nullptr, false), executable);
}

std::vector<ClientStatus> statuses(const Places& places, std::string_view executable) {
  std::vector<ClientStatus> list;
  for (Client client : kClients) {
    const auto file = settings_file(client, places);
    ClientLink link = ClientLink::kNotInstalled;
    if (file) {
      auto text = read(*file);
      link = text ? link_in(client, text.value(), executable) : ClientLink::kUnreadable;
    }
    list.push_back({client, link});
  }
  return list;
}

// The target changes only at the final rename, which replaces it in one step, so a failure before
// that leaves the old file whole. The temporary file has to stay in the same folder, since a
// rename cannot cross file systems.
Result<void> write_settings(const fs::path& path, std::string_view bytes) {
  // Links are followed first so that the rename replaces the real file; renaming onto the link
  // itself would turn it into a plain file.
  auto target = link_target(path);
  if (!target) return target.error();
  const fs::path file = target.value();
  const auto facts = platform::path_facts(file);
  const unsigned mode = facts ? (facts.value.permissions & kPermissionBits) : kNewFileMode;
  if (auto made = make_parent_folders(file); !made) return made;
  const fs::path temporary = fs::path(file.string() + std::string(kTemporarySuffix));
  platform::remove_file(temporary);  // a temporary file left by an interrupted write
  auto created = platform::create_new_file(temporary, mode);
  if (!created) return fail(system_text(created.error));
  UniqueFd fd = std::move(created.value);
  int error = platform::set_permissions(fd.get(), mode);  // the creation mask may have narrowed it
  if (error == 0) error = platform::write_fully(fd.get(), bytes);
  // Each step runs only while error is 0, so the first failure is the one reported. Syncing before
  // the rename keeps a crash from leaving the final name on content that never reached the disk.
  if (error == 0) error = platform::sync_file(fd.get());
  fd.reset();
  if (error == 0) error = platform::rename_path(temporary, file);
  if (error != 0) {
    platform::remove_file(temporary);
    return fail(system_text(error));
  }
  return {};
}

Result<void> change(Client client, const Places& places, std::string_view executable,
                    bool connect) {
  const auto file = settings_file(client, places);
  if (!file) return fail(std::string(kNotFoundText));
  auto before = read(*file);
  if (!before) return before.error();
  auto after = changed_text(client, before.value(), executable, connect);
  if (!after) return after.error();
  if (after.value() == before.value()) return {};
  if (auto written = write_settings(*file, after.value()); !written) return written;
  auto back = read(*file);
  if (!back) return back.error();
  const ClientLink wanted = connect ? ClientLink::kConnected : ClientLink::kNotConnected;
  if (link_in(client, back.value(), executable) == wanted) return {};
  // The caller gets the did-not-hold text only after the earlier text is back in place; if writing
  // it back fails, that error is returned instead.
  if (auto restored = write_settings(*file, before.value()); !restored) return restored;
  return fail(std::string(kDidNotHoldText));
}

}  // namespace pellory::agent_clients
