/*
 * Checks how a command table is read from JSON text, and how a registry built on it treats calls
 * and handlers. Small sets of commands go through document() into a CommandTable, whose
 * declarations are then read back or given to a CommandRegistry. Malformed text must throw
 * std::invalid_argument naming the place of the fault, while asking for or registering something
 * undeclared throws std::logic_error. The last test takes the program's own table and compares it
 * with the host's constants.
 */
#include "shell/command_table.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shell/registry.hpp"
#include "support.hpp"

namespace pellory::shell {
namespace {

using nlohmann::json;

// The table compares these sizes with the host's limits, so they cannot be arbitrary test values:
// a path of 4095 is refused below with "must be 4096".
constexpr const char* kBounds = R"("bounds": {"name": 4096, "path": 4096, "url": 65536})";

// The tail closes two objects, the commands and the whole text, so callers pass only the members
// of "commands", without its outer braces.
std::string document(const std::string& commands) {
  return std::string("{") + kBounds + R"(, "commands": {)" + commands + "}}";
}

TEST(CommandTable, ReadsArgumentsInTheFilesOrderWithTheirKindsBoundsAndFields) {
  const CommandTable table(document(R"(
    "open": {
      "args": {
        "path": {"kind": "string", "bound": "path"},
        "id": {"kind": "unsigned"},
        "options": {"kind": "object", "optional": true, "fields": {
          "url": {"kind": "string", "bound": "url", "optional": true},
          "width": {"kind": "number"}}},
        "menu": {"kind": "array", "fields": {"text": {"kind": "string", "bound": "name"}}}
      },
      "answer": "object"
    },
    "send": {"raw": true, "answer": "none"})"));
  const DeclaredCommand& open = table.at("open");
  EXPECT_EQ(open.answer, "object");
  EXPECT_FALSE(open.raw);
  EXPECT_TRUE(table.at("send").raw);
  EXPECT_TRUE(table.at("send").args.empty());
  // The arguments come out as an array, so their order counts in the comparison: path, id,
  // options, menu is the order of the text, where sorting by key would put id first. A bound's
  // name has become its size, "url" giving 65536, and an argument without a bound shows 0.
  EXPECT_EQ(describe_args(open.args), json::parse(R"([
    {"key": "path", "kind": "string", "required": true, "maxBytes": 4096},
    {"key": "id", "kind": "unsigned", "required": true, "maxBytes": 0},
    {"key": "options", "kind": "object", "required": false, "maxBytes": 0, "fields": [
      {"key": "url", "kind": "string", "required": false, "maxBytes": 65536},
      {"key": "width", "kind": "number", "required": true, "maxBytes": 0}]},
    {"key": "menu", "kind": "array", "required": true, "maxBytes": 0, "fields": [
      {"key": "text", "kind": "string", "required": true, "maxBytes": 4096}]}
  ])"));
  EXPECT_EQ(table.arg("open", "options").fields[1].key, "width");
  // An undeclared command is a null pointer from find but an exception from at.
  EXPECT_EQ(table.find("close"), nullptr);
  EXPECT_THROW(table.at("close"), std::logic_error);
  EXPECT_THROW(table.arg("open", "colour"), std::logic_error);
}

TEST(CommandTable, ACallIsCheckedAgainstItsDeclaration) {
  const CommandTable table(document(R"(
    "open": {"args": {"options": {"kind": "object", "fields": {
      "label": {"kind": "string", "bound": "name"}}}}, "answer": "none"})"));
  CommandRegistry registry(table);
  registry.add_program_command(
      "open", [](Application&, const Call&, ReplyPtr reply) { reply->ok(nullptr); });
  testing::FakeApp app;
  // Reads the error as soon as handle returns, which works because the handler answers within the
  // call. An accepted call leaves the error empty.
  const auto answer = [&](json args) {
    auto reply = std::make_shared<testing::RecordingReply>();
    registry.handle(app, testing::call_of("open", "main", std::move(args)), reply);
    return reply->error;
  };
  EXPECT_EQ(answer({{"options", {{"label", "a"}}}}), std::nullopt);
  // The check goes down into the object's fields: 3 is not a string, so the message gives the
  // dotted path options.label and the 4096 bytes that the bound "name" stands for.
  EXPECT_EQ(answer({{"options", {{"label", 3}}}}),
            "command open: argument `options.label` must be a string of at most 4096 bytes");
}

TEST(CommandTable, TheRegistryRefusesAHandlerForACommandItDoesNotDeclare) {
  const CommandTable table(document(R"("open": {"answer": "none"})"));
  CommandRegistry registry(table);
  const Handler nothing = [](Application&, const Call&, ReplyPtr) {};
  EXPECT_NO_THROW(registry.add_program_command("open", nothing));
  EXPECT_THROW(registry.add_program_command("close", nothing), std::logic_error);
  EXPECT_THROW(registry.add_plugin_commands({{"fs.close", nothing}}), std::logic_error);
}

struct BadTable {
  std::string text;
  const char* error;
};

TEST(CommandTable, RefusesATableThatIsNotOneNamingWhere) {
  // Puts one declaration under the argument `path` of `open`, so the expected messages start at
  // commands.open.args.path, and a nested field adds to that, as in path.fields.a.
  const auto with_arg = [](const std::string& arg) {
    return document(R"("open": {"args": {"path": )" + arg + R"(}, "answer": "none"})");
  };
  const BadTable cases[] = {
      {"{", "command table: the file: not a JSON object"},
      {R"({"commands": {}})", "command table: the file: no \"bounds\""},
      {std::string("{") + kBounds + "}", "command table: the file: no \"commands\""},
      {R"({"bounds": {"path": 4095}, "commands": {}})", "command table: bounds.path: must be 4096"},
      {R"({"bounds": {"huge": 1}, "commands": {}})",
       "command table: bounds.huge: not one of the host's limits"},
      {document(R"("open": {})"), "command table: commands.open: no \"answer\""},
      {document(R"("open": {"answer": "text"})"),
       "command table: commands.open: unknown answer \"text\""},
      {document(R"("open": {"answer": "none", "grant": true})"),
       "command table: commands.open: unknown key \"grant\""},
      {with_arg(R"({"kind": "text", "bound": "path"})"),
       "command table: commands.open.args.path: unknown kind \"text\""},
      {with_arg(R"({"kind": "string"})"),
       "command table: commands.open.args.path: a string needs a bound"},
      {with_arg(R"({"kind": "string", "bound": "suffix"})"),
       "command table: commands.open.args.path: unknown bound \"suffix\""},
      {with_arg(R"({"kind": "number", "bound": "path"})"),
       "command table: commands.open.args.path: only strings have a bound"},
      {with_arg(R"({"kind": "string", "bound": "path", "fields": {}})"),
       "command table: commands.open.args.path: only objects and arrays have fields"},
      {with_arg(R"({"kind": "object", "fields": {"a": {"kind": "list"}}})"),
       "command table: commands.open.args.path.fields.a: unknown kind \"list\""},
      {with_arg(R"({"kind": "boolean", "optional": "yes"})"),
       "command table: commands.open.args.path: optional is not true"},
  };
  // Only std::invalid_argument is caught, so another kind of exception fails the test by escaping.
  // ADD_FAILURE does not stop the loop, and the remaining tables are still tried.
  for (const BadTable& bad : cases) {
    try {
      CommandTable table(bad.text);
      ADD_FAILURE() << "accepted: " << bad.text;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), bad.error) << bad.text;
    }
  }
}

TEST(CommandTable, ThisBuildsTableReadsWithTheHostsLimits) {
  const CommandTable& table = command_table();
  ASSERT_FALSE(table.commands().empty());
  EXPECT_TRUE(table.at("write_data_bytes").raw);
  EXPECT_EQ(table.arg("write_data_text", "text").max_bytes, kTextArgMaxBytes);
  EXPECT_EQ(table.arg("fs.read_folder_texts", "suffix").max_bytes, kSuffixArgMaxBytes);
}

}  // namespace
}  // namespace pellory::shell
