#pragma once

// The one reader of command arguments. Every command declares the keys it takes, their kinds
// and whether they must be there, and for nested objects (window options, tray menu items) the
// fields they hold; the registry checks a call against that list before the handler runs, so a
// missing or ill-typed argument always gets the same text, from whichever window it came:
//   "command X: argument `key` must be <kind>"
//   "command X: argument `options.width` must be a number"
//   "command X: argument `menu[2].id` must be a string of at most 4096 bytes"
// Handlers then take their values with the typed accessors below, which apply the same rules.
// The declarations are data (shell/command_table.hpp); the page declares the same table
// (ui/src/shell/commandTable.ts), and `make check` compares the two.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.hpp"
#include "shell/commands.hpp"

namespace pellory::shell {

enum class ArgKind { kString, kBoolean, kNumber, kUnsigned, kObject, kArray, kAny };

// Bounds on text arguments, so that a page cannot make a handler copy or look up without limit.
// Names, ids, labels, event names and titles: short by nature.
inline constexpr std::size_t kNameArgMaxBytes = 4096;
// File paths: the system refuses longer ones anyway (PATH_MAX).
inline constexpr std::size_t kPathArgMaxBytes = 4096;
// Web addresses: far beyond what browsers and servers take.
inline constexpr std::size_t kUrlArgMaxBytes = 64 * 1024;
// Whole file texts and request bodies: the same bound as a whole-file read.
inline constexpr std::size_t kTextArgMaxBytes = 256 * 1024 * 1024;
// A file-name suffix to match in a folder is short (".json"); a longer one names no kind of
// record.
inline constexpr std::size_t kSuffixArgMaxBytes = 64;

struct ArgSpec {
  std::string_view key;
  ArgKind kind = ArgKind::kString;
  bool required = true;                      // absent or null is refused; else it means "none"
  std::size_t max_bytes = kNameArgMaxBytes;  // strings only
  // Objects: their fields. Arrays: the fields of each item, which must then be an object.
  std::span<const ArgSpec> fields = {};
};
using ArgSpecs = std::vector<ArgSpec>;

// Shorthands for the tables of commands.
constexpr ArgSpec text_arg_spec(std::string_view key, std::size_t max_bytes = kNameArgMaxBytes) {
  return {key, ArgKind::kString, true, max_bytes};
}
constexpr ArgSpec optional_text_arg_spec(std::string_view key,
                                         std::size_t max_bytes = kNameArgMaxBytes) {
  return {key, ArgKind::kString, false, max_bytes};
}
constexpr ArgSpec arg_spec(std::string_view key, ArgKind kind, bool required = true) {
  return {key, kind, required, 0};
}
// An object with these fields.
constexpr ArgSpec object_arg_spec(std::string_view key, std::span<const ArgSpec> fields,
                                  bool required = true) {
  return {key, ArgKind::kObject, required, 0, fields};
}
// A list of objects, each with these fields.
constexpr ArgSpec object_list_arg_spec(std::string_view key, std::span<const ArgSpec> fields,
                                       bool required = true) {
  return {key, ArgKind::kArray, required, 0, fields};
}

// Refuses the call when an argument of `specs` (or a field of a nested one) is missing,
// ill-typed or too long. Arguments that are not an object count as no arguments.
Result<void> check_args(const Call& call, std::span<const ArgSpec> specs);

// The same check of one argument, for handlers that can also be run without the registry.
Result<void> check_arg(const Call& call, const ArgSpec& spec);

// The same check of one nested object, whose place in the arguments is `path` ("options").
Result<void> check_fields(std::string_view command, std::string_view path,
                          const nlohmann::json& object, std::span<const ArgSpec> fields);

// "a string", "an unsigned integer", ...; a bounded string says its bound.
std::string kind_text(const ArgSpec& spec);

// {"key":…, "kind":"string"|…, "required":…, "maxBytes":…} for each spec, with "fields" when
// it has some, for test tools.
nlohmann::json describe_args(std::span<const ArgSpec> specs);

Result<std::string> string_arg(const Call& call, std::string_view key);
Result<bool> bool_arg(const Call& call, std::string_view key);
Result<double> number_arg(const Call& call, std::string_view key);
Result<std::uint64_t> unsigned_arg(const Call& call, std::string_view key);

// Optional keys: absent or null gives nothing; present with the wrong type is still refused.
Result<std::optional<std::string>> optional_string_arg(const Call& call, std::string_view key);
Result<std::optional<bool>> optional_bool_arg(const Call& call, std::string_view key);
Result<std::optional<double>> optional_number_arg(const Call& call, std::string_view key);

// The value under `key`, or null when it is absent (for arguments of any kind).
nlohmann::json any_arg(const Call& call, std::string_view key);

// Name and value texts (headers): an object of texts or a list of [name, value] texts; absent
// or null gives none.
using TextPairs = std::vector<std::pair<std::string, std::string>>;
inline constexpr std::string_view kTextPairsKind =
    "an object of texts or a list of [name, value] texts";
Result<TextPairs> text_pairs_arg(const Call& call, std::string_view key);

// "command X: argument `key` must be <kind>" — also the text for a missing argument.
std::string ill_typed_argument_text(std::string_view command, std::string_view key,
                                    std::string_view kind);

}  // namespace pellory::shell
