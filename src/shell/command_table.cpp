/*
 * Turns the JSON text of the command table into declarations that are looked up by name. The
 * constructor reads the bounds first, because string arguments refer to them by name, then each
 * command with its arguments and their nested fields. Keys and nested lists are stored in the
 * table itself, and the declarations hold only views of them. Any departure from the expected form
 * throws with the place where it was found, so a constructed table is complete.
 */
#include "shell/command_table.hpp"

#include <array>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "config/command_table_document.hpp"

namespace pellory::shell {

namespace {

// Read in the file's order, so that a call with several bad arguments is told of the first.
using Json = nlohmann::ordered_json;

struct NamedKind {
  std::string_view name;
  ArgKind kind;
};

// The same names that kind_name writes, so a table read here and described by describe_args keeps
// its spelling.
constexpr std::array kKinds{
    NamedKind{"string", ArgKind::kString}, NamedKind{"boolean", ArgKind::kBoolean},
    NamedKind{"number", ArgKind::kNumber}, NamedKind{"unsigned", ArgKind::kUnsigned},
    NamedKind{"object", ArgKind::kObject}, NamedKind{"array", ArgKind::kArray},
    NamedKind{"any", ArgKind::kAny},
};

struct NamedBound {
  std::string_view name;
  std::size_t bytes;
};

// The table's bounds are these limits, each with its reason in args.hpp.
constexpr std::array kBounds{
    NamedBound{"name", kNameArgMaxBytes},     NamedBound{"path", kPathArgMaxBytes},
    NamedBound{"url", kUrlArgMaxBytes},       NamedBound{"text", kTextArgMaxBytes},
    NamedBound{"suffix", kSuffixArgMaxBytes},
};

constexpr std::array<std::string_view, 7> kAnswers{"none",   "string", "string or null", "boolean",
                                                   "number", "object", "array"};

// Does not return, so code after a check may use the pointer or iterator that was tested. A
// message reads like "command table: bounds.path: must be 4096".
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw std::invalid_argument("command table: " + where + ": " + what);
}

const Json& member(const Json& object, const char* key, const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end()) refuse(where, std::string("no \"") + key + "\"");
  return *found;
}

// The object's keys are all among `known`.
void only_keys(const Json& object, std::initializer_list<std::string_view> known,
               const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    bool listed = false;
    for (std::string_view name : known)
      listed = listed || key == name;
    // Without this a misspelt "optional" would go unnoticed and leave the argument required.
    if (!listed) refuse(where, "unknown key \"" + key + "\"");
  }
}

}  // namespace

// Works on a table still under construction: `table` receives the storage, while `bounds` lives
// only as long as the reading. read_args and read_arg call each other for nested fields.
struct CommandTable::Reader {
  CommandTable& table;
  std::map<std::string, std::size_t, std::less<>> bounds;

  void read_bounds(const Json& given) {
    if (!given.is_object()) refuse("bounds", "not an object");
    for (const auto& [name, bytes] : given.items()) {
      const NamedBound* known = nullptr;
      for (const NamedBound& bound : kBounds)
        if (bound.name == name) known = &bound;
      if (known == nullptr) refuse("bounds." + name, "not one of the host's limits");
      // The type test comes first, as get would throw on a string. A bound that the file leaves
      // out is no error here; it fails in read_arg once a string asks for it.
      if (!bytes.is_number_unsigned() || bytes.get<std::size_t>() != known->bytes) {
        refuse("bounds." + name, "must be " + std::to_string(known->bytes));
      }
      bounds.emplace(name, known->bytes);
    }
  }

  ArgSpec read_arg(const std::string& key, const Json& given, const std::string& where) {
    if (!given.is_object()) refuse(where, "not an object");
    only_keys(given, {"kind", "bound", "optional", "fields"}, where);
    ArgSpec spec;
    // The view must be of the stored copy: `key` belongs to the parsed document, which is gone
    // when the constructor ends.
    spec.key = table.keys_.emplace_back(key);
    const Json& kind = member(given, "kind", where);
    const NamedKind* named = nullptr;
    for (const NamedKind& candidate : kKinds)
      if (kind.is_string() && candidate.name == kind.get_ref<const std::string&>())
        named = &candidate;
    if (named == nullptr) refuse(where, "unknown kind " + kind.dump());
    spec.kind = named->kind;

    const auto bound = given.find("bound");
    if (spec.kind == ArgKind::kString) {
      if (bound == given.end() || !bound->is_string()) refuse(where, "a string needs a bound");
      const auto bytes = bounds.find(bound->get<std::string>());
      if (bytes == bounds.end()) refuse(where, "unknown bound " + bound->dump());
      spec.max_bytes = bytes->second;
    } else {
      if (bound != given.end()) refuse(where, "only strings have a bound");
      // An ArgSpec starts with the name bound, so other kinds must reset it to 0, the value for no
      // bound.
      spec.max_bytes = 0;
    }

    const auto optional = given.find("optional");
    if (optional != given.end() && !optional->is_boolean()) refuse(where, "optional is not true");
    // Left out or false means required; only "optional": true clears the flag.
    spec.required = optional == given.end() || !optional->get<bool>();

    if (const auto fields = given.find("fields"); fields != given.end()) {
      if (spec.kind != ArgKind::kObject && spec.kind != ArgKind::kArray) {
        refuse(where, "only objects and arrays have fields");
      }
      // Filled before it is stored, so that the view below sees it whole.
      ArgSpecs nested = read_args(*fields, where + ".fields");
      // check_value takes an empty list as nothing to check, so an empty "fields" would silently
      // accept any content.
      if (nested.empty()) refuse(where, "no fields");
      spec.fields = table.fields_.emplace_back(std::move(nested));
    }
    return spec;
  }

  // Keeps the file's order, which is the order in which check_args later tests the arguments.
  // `where` grows with each level, as in `commands.x.args.options.fields.width`.
  ArgSpecs read_args(const Json& given, const std::string& where) {
    if (!given.is_object()) refuse(where, "not an object");
    ArgSpecs args;
    for (const auto& [key, arg] : given.items()) {
      if (key.empty()) refuse(where, "an argument without a name");
      args.push_back(read_arg(key, arg, where + "." + key));
    }
    return args;
  }

  DeclaredCommand read_command(const std::string& name, const Json& given) {
    const std::string where = "commands." + name;
    if (!given.is_object()) refuse(where, "not an object");
    only_keys(given, {"args", "raw", "answer"}, where);
    DeclaredCommand command;
    command.name = name;
    if (const auto args = given.find("args"); args != given.end()) {
      command.args = read_args(*args, where + ".args");
    }
    if (const auto raw = given.find("raw"); raw != given.end()) {
      if (!raw->is_boolean()) refuse(where, "raw is not true");
      command.raw = raw->get<bool>();
    }
    // Unlike "args" and "raw", the answer must be given.
    const Json& answer = member(given, "answer", where);
    bool known = false;
    for (std::string_view kind : kAnswers)
      known = known || (answer.is_string() && answer.get_ref<const std::string&>() == kind);
    if (!known) refuse(where, "unknown answer " + answer.dump());
    command.answer = answer.get<std::string>();
    return command;
  }
};

CommandTable::CommandTable(std::string_view document) {
  Json parsed = Json::parse(document, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) refuse("the file", "not a JSON object");
  only_keys(parsed, {"bounds", "commands"}, "the file");
  Reader reader{*this, {}};
  reader.read_bounds(member(parsed, "bounds", "the file"));
  const Json& commands = member(parsed, "commands", "the file");
  if (!commands.is_object()) refuse("commands", "not an object");
  for (const auto& [name, command] : commands.items()) {
    if (name.empty()) refuse("commands", "a command without a name");
    // Moving the command into the map leaves its views valid, since they point into the table's
    // deques and not into the command.
    commands_.emplace(name, reader.read_command(name, command));
  }
}

// The map's std::less<> lets it search by string_view without building a string. The pointer stays
// good as long as the table, which has no method that changes it after construction.
const DeclaredCommand* CommandTable::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

const DeclaredCommand& CommandTable::at(std::string_view name) const {
  if (const DeclaredCommand* command = find(name)) return *command;
  throw std::logic_error("the command " + std::string(name) +
                         " is not declared in the command table (src/config/commands.json)");
}

// Searches the command's own arguments only: a nested field such as `options.width` is not found
// and throws.
const ArgSpec& CommandTable::arg(std::string_view command, std::string_view key) const {
  for (const ArgSpec& spec : at(command).args) {
    if (spec.key == key) return spec;
  }
  throw std::logic_error("the command " + std::string(command) + " declares no argument `" +
                         std::string(key) + "` in the command table");
}

const CommandTable& command_table() {
  // Built once, on the first call, even when several threads arrive together. If the document is
  // refused, the exception reaches the caller and the next call tries again.
  static const CommandTable table(config::kCommandTableDocument);
  return table;
}

}  // namespace pellory::shell
