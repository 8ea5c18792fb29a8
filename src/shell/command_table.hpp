#pragma once

// The host's commands as data: each command's name, the arguments it takes with their kinds and
// bounds (and the fields of nested objects), whether its body is raw bytes, and the kind of value
// it answers. They are written once, in src/config/commands.json, which the build packs into the
// program; the registry takes every command's arguments from here, and refuses a handler for a
// command the table does not declare. `make check` compares the file with the page's table
// (ui/src/shell/commandTable.ts) through tools/check-command-table.mjs.
//
// The file: {"bounds": {bound: bytes}, "commands": {name: command}}, where a command is
// {"args": {key: arg}, "raw": true, "answer": answer} ("args" and "raw" may be left out), an arg
// is {"kind": kind, "bound": bound, "optional": true, "fields": {key: arg}} ("bound" for strings
// only, and there required; "fields" for objects and for arrays of objects), a kind is one of
// the ArgKind names ("string", "boolean", "number", "unsigned", "object", "array", "any") and an
// answer one of "none", "string", "string or null", "boolean", "number", "object", "array".
// Every bound is one of the named limits of shell/args.hpp, with the same value.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/args.hpp"

namespace pellory::shell {

struct DeclaredCommand {
  std::string name;
  ArgSpecs args;  // their keys and fields point into the table, which outlives them
  bool raw = false;
  std::string answer;
};

class CommandTable {
 public:
  // Reads a table from the text of such a file; throws std::invalid_argument, naming the place,
  // on text that is not one.
  explicit CommandTable(std::string_view document);
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  // The command's declaration, or null when the table has none.
  const DeclaredCommand* find(std::string_view name) const;

  // The same, for code that names a command of its own: one the table lacks is a bug
  // (std::logic_error), found by the first test that builds the command.
  const DeclaredCommand& at(std::string_view name) const;
  const ArgSpec& arg(std::string_view command, std::string_view key) const;

  const std::map<std::string, DeclaredCommand, std::less<>>& commands() const { return commands_; }

 private:
  struct Reader;

  // Storage the declarations' views point into; a deque never moves what it holds.
  std::deque<std::string> keys_;
  std::deque<ArgSpecs> fields_;
  std::map<std::string, DeclaredCommand, std::less<>> commands_;
};

// This build's table, read from the packed commands.json the first time it is asked for.
const CommandTable& command_table();

}  // namespace pellory::shell
