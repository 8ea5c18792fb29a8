/*
 * Checks how the program's own server entry is added to and removed from the JSON and TOML
 * settings files of other clients. Each test lays out files in a temporary home, calls change() to
 * connect or disconnect, then compares the bytes on disk and the link that statuses() reports.
 * Together they pin down that edits keep the rest of a file, that unusable files are refused
 * untouched, and that an entry pointing to another command is told apart from a current one.
 */
#include "agent_clients/clients.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent_clients/json_file.hpp"
#include "temp_folder.hpp"

namespace pellory::agent_clients {
namespace {

using pellory::testing::read_file;
using pellory::testing::write_file;

// The space in the path shows that the command is stored as one string and not split into
// arguments.
constexpr std::string_view kExe = "/opt/Pellory App/pellory";

// Gives each test its own temporary tree. The members are initialised in order, `temp` first,
// because the paths below are built from it.
class ClientsTest : public ::testing::Test {
 protected:
  // Only the two parent folders are made, so a test starts with no client's file or folder
  // present.
  ClientsTest() {
    fs::create_directories(places.home);
    fs::create_directories(places.config);
  }

  // A client absent from the list gives the same answer as one listed as kNotInstalled.
  ClientLink status_of(Client client) {
    for (const auto& status : statuses(places, kExe)) {
      if (status.client == client) return status.link;
    }
    return ClientLink::kNotInstalled;
  }

  pellory::testing::TempFolder temp;
  Places places{temp / "home", temp / "config", temp / "config", std::nullopt};
  // This path and the next are computed once from places.home; changing `places` later in a test
  // does not move them.
  fs::path claude_code = places.home / ".claude.json";
  fs::path codex = places.home / ".codex" / "config.toml";
};

// An empty file counts as not connected rather than unreadable. Disconnecting leaves an empty
// object, not the empty file it began with, which is why this case is kept out of the round trips
// below.
TEST_F(ClientsTest, ConnectingClaudeCodeToAnEmptyFileWritesTheEntryInTheFilesLayout) {
  write_file(claude_code, "");
  EXPECT_EQ(status_of(Client::kClaudeCode), ClientLink::kNotConnected);
  ASSERT_TRUE(change(Client::kClaudeCode, places, kExe, true));
  EXPECT_EQ(read_file(claude_code),
            "{\n  \"mcpServers\": {\n    \"pellory\": {\n      \"type\": \"stdio\",\n"
            "      \"command\": \"/opt/Pellory App/pellory\",\n      \"args\": [\"--mcp\"],\n"
            "      \"env\": {}\n    }\n  }\n}");
  EXPECT_EQ(status_of(Client::kClaudeCode), ClientLink::kConnected);
  ASSERT_TRUE(change(Client::kClaudeCode, places, kExe, false));
  EXPECT_EQ(read_file(claude_code), "{}");
}

// Starting files that must come back byte for byte after a connect and a disconnect.
struct RoundTrip {
  // Shown by SCOPED_TRACE to tell which case failed.
  const char* name;
  Client client;
  // Both the starting content and the exact content expected after disconnecting.
  std::string before;
  std::string connected_part;  // a piece the connected file holds
};

TEST_F(ClientsTest, ConnectThenDisconnectKeepsEveryOtherByte) {
  // The new entry has to follow the style around it: in the first case it takes CRLF and one tab
  // more than its parent. In the third it goes inside the braces, since TOML does not let a
  // [table] header extend an inline table.
  const RoundTrip cases[] = {
      {"JSON with a byte-order mark, CRLF, tabs and another server", Client::kClaudeCode,
       "\xEF\xBB\xBF{\r\n\t\"theme\": {\"a\":  [1, 2]},\r\n\t\"mcpServers\": {\r\n\t\t\"other\": "
       "{ \"command\" : \"x\" }\r\n\t}\r\n}\r\n",
       "\r\n\t\t\"pellory\": {\r\n\t\t\t\"type\": \"stdio\""},
      {"Codex TOML with comments and odd spacing", Client::kCodex,
       "# my settings\nmodel   =  \"o3\"   # inline comment\n\n[mcp_servers.other]\n"
       "command = 'x'\nargs = [\n  \"a\", # why\n]\n\n[profiles.fast]\nmodel = \"o4\"\n",
       "\n\n[mcp_servers.pellory]\ncommand = \"/opt/Pellory App/pellory\"\nargs = [\"--mcp\"]\n"},
      {"Codex TOML with an inline server table", Client::kCodex,
       "mcp_servers = { other = { command = \"x\" } }\n",
       "mcp_servers = { other = { command = \"x\" }, pellory = { command = \"/opt/Pellory "
       "App/pellory\", args = [\"--mcp\"] } }\n"},
      {"Codex TOML without servers", Client::kCodex, "model = \"o3\"\n",
       "model = \"o3\"\n\n[mcp_servers.pellory]\n"},
  };
  for (const RoundTrip& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path file = test.client == Client::kCodex ? codex : claude_code;
    write_file(file, test.before);
    ASSERT_TRUE(change(test.client, places, kExe, true));
    // Kept as the baseline for the second connect, which has to leave these bytes alone.
    const std::string connected = read_file(file);
    EXPECT_NE(connected.find(test.connected_part), std::string::npos) << connected;
    EXPECT_EQ(status_of(test.client), ClientLink::kConnected);
    // Connecting again changes nothing.
    ASSERT_TRUE(change(test.client, places, kExe, true));
    EXPECT_EQ(read_file(file), connected);
    ASSERT_TRUE(change(test.client, places, kExe, false));
    EXPECT_EQ(read_file(file), test.before);
    EXPECT_EQ(status_of(test.client), ClientLink::kNotConnected);
  }
}

// Both connecting and disconnecting have to fail with kUnreadableText and leave the bytes
// unchanged.
TEST_F(ClientsTest, FilesThatCannotBeReadOrEditedAreLeftAsTheyWere) {
  // Some cases parse but have the wrong shape, such as a string where the servers belong or an
  // array at the top. Others break the format: text after the JSON value, a byte that is not valid
  // UTF-8, an unclosed header or string, and a key defined twice.
  const std::pair<Client, std::string> cases[] = {
      {Client::kClaudeCode, "{\"mcpServers\": \"oops\"}"},
      {Client::kClaudeCode, "{\"a\": 1} trailing"},
      {Client::kClaudeCode, "[1, 2]"},
      {Client::kClaudeCode, "{\"a\": \"\xff\"}"},
      {Client::kCodex, "mcp_servers = \"oops\"\n"},
      {Client::kCodex, "[mcp_servers\ncommand = 1\n"},
      {Client::kCodex, "a = \"unterminated\n"},
      {Client::kCodex, "a = 1\na = 2\n"},
  };
  for (const auto& [client, text] : cases) {
    SCOPED_TRACE(text);
    const fs::path file = client == Client::kCodex ? codex : claude_code;
    write_file(file, text);
    EXPECT_EQ(status_of(client), ClientLink::kUnreadable);
    for (const bool connect : {true, false}) {
      const auto result = change(client, places, kExe, connect);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, kUnreadableText);
      EXPECT_EQ(read_file(file), text);
    }
  }
}

// An entry under the right name with another command is kElsewhere; connecting then rewrites it
// where it stands, ahead of the `other` table.
TEST_F(ClientsTest, EntriesAreToldApartAndReplacedInPlace) {
  write_file(codex,
             "[mcp_servers.pellory]\ncommand = \"/old/pellory\"\nargs = [\"--mcp\"]\n\n"
             "[mcp_servers.other]\ncommand = \"x\"\n");
  EXPECT_EQ(status_of(Client::kCodex), ClientLink::kElsewhere);
  ASSERT_TRUE(change(Client::kCodex, places, kExe, true));
  EXPECT_EQ(read_file(codex),
            "[mcp_servers.pellory]\ncommand = \"/opt/Pellory App/pellory\"\nargs = [\"--mcp\"]\n\n"
            "[mcp_servers.other]\ncommand = \"x\"\n");

  // Spaces around the command are ignored, but both the command and the arguments have to match:
  // the right path with empty `args` is still kElsewhere.
  const std::pair<std::string, ClientLink> entries[] = {
      {R"({"command": "  /opt/Pellory App/pellory ", "args": ["--mcp"]})", ClientLink::kConnected},
      {R"({"command": "/opt/Pellory App/pellory", "args": []})", ClientLink::kElsewhere},
      {R"({"command": "/elsewhere/pellory", "args": ["--mcp"]})", ClientLink::kElsewhere},
  };
  for (const auto& [entry, link] : entries) {
    write_file(claude_code, "{\"mcpServers\": {\"pellory\": " + entry + ", \"b\": {}}}");
    EXPECT_EQ(status_of(Client::kClaudeCode), link) << entry;
  }
  // Starts from the file the last loop pass left, whose entry names /elsewhere/pellory.
  ASSERT_TRUE(change(Client::kClaudeCode, places, kExe, true));
  // Equal first and last positions rule out a second copy of "b"; the next check shows that the
  // replaced entry still comes before it.
  EXPECT_EQ(read_file(claude_code).find("\"b\""), read_file(claude_code).rfind("\"b\""));
  EXPECT_LT(read_file(claude_code).find("pellory"), read_file(claude_code).find("\"b\""));
}

TEST_F(ClientsTest, FindsEachClientsFileAndKnowsWhenItIsMissing) {
  EXPECT_EQ(status_of(Client::kClaudeCode), ClientLink::kNotInstalled);
  EXPECT_EQ(status_of(Client::kCodex), ClientLink::kNotInstalled);
  EXPECT_EQ(status_of(Client::kClaudeDesktop), ClientLink::kNotInstalled);
  // With no file present, connecting Claude Code is refused instead of creating one.
  const auto missing = change(Client::kClaudeCode, places, kExe, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, kNotFoundText);

  // The desktop app's folder exists without its file: connecting creates the file.
  fs::create_directories(places.config / "Claude");
  EXPECT_EQ(status_of(Client::kClaudeDesktop), ClientLink::kNotConnected);
  ASSERT_TRUE(change(Client::kClaudeDesktop, places, kExe, true));
  EXPECT_EQ(status_of(Client::kClaudeDesktop), ClientLink::kConnected);

  // A Codex home of its own is used alone, even when it does not exist.
  fs::create_directories(places.home / ".codex");
  // The folder alone is enough here; config.toml does not exist yet.
  EXPECT_EQ(status_of(Client::kCodex), ClientLink::kNotConnected);
  places.codex_home = temp / "elsewhere";
  EXPECT_EQ(status_of(Client::kCodex), ClientLink::kNotInstalled);
}

TEST_F(ClientsTest, WritingKeepsPermissionsAndWritesThroughASymbolicLink) {
  const fs::path real = temp / "dotfiles" / "claude.json";
  write_file(real, "{}\n");
  // A file newly created under the common umask 022 would get 0644, so 0640 shows whether the mode
  // was carried over.
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  fs::create_symlink(real, claude_code);
  ASSERT_TRUE(change(Client::kClaudeCode, places, kExe, true));
  // The link itself has to survive, with the new content in the file it points to.
  EXPECT_TRUE(fs::is_symlink(claude_code));
  EXPECT_NE(read_file(real).find("pellory"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(real.c_str(), &info), 0);
  // The mask drops the file type bits, so a regular file's 0100640 compares as 0640.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_FALSE(fs::exists(real.string() + ".tmp"));
}

}  // namespace
}  // namespace pellory::agent_clients
