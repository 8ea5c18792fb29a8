/*
 * Checks a call's JSON arguments against declared specs and hands handlers typed values. The
 * whole-call check, the single-argument check and the typed accessors all reach check_value, which
 * tests presence, kind and length, then goes down into nested fields with a path that the failure
 * text quotes. The first failure ends the check and comes back as a Result. Internally values
 * travel as pointers into the call's own arguments, so the call must outlive them; the accessors
 * return copies.
 */
#include "shell/args.hpp"

namespace pellory::shell {

namespace {

using nlohmann::json;

// The value under `key`, or nothing when the arguments are not an object or lack the key.
const json* find_arg(const Call& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  const auto found = call.args.find(std::string(key));
  return found == call.args.end() ? nullptr : &*found;
}

bool has_kind(const json& value, ArgKind kind) {
  switch (kind) {
    case ArgKind::kString:
      return value.is_string();
    case ArgKind::kBoolean:
      return value.is_boolean();
    case ArgKind::kNumber:
      return value.is_number();
    // A 5 built in code from a signed int is stored as signed, so the second test lets it pass; -1
    // and 5.0 pass neither.
    case ArgKind::kUnsigned:
      // Pages send numbers; a whole one without a sign reads as unsigned.
      return value.is_number_unsigned() ||
             (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    case ArgKind::kObject:
      return value.is_object();
    case ArgKind::kArray:
      return value.is_array();
    case ArgKind::kAny:
      return true;
  }
  return false;
}

const char* kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::kString:
      return "string";
    case ArgKind::kBoolean:
      return "boolean";
    case ArgKind::kNumber:
      return "number";
    case ArgKind::kUnsigned:
      return "unsigned";
    case ArgKind::kObject:
      return "object";
    case ArgKind::kArray:
      return "array";
    case ArgKind::kAny:
      return "any";
  }
  return "any";
}

Result<void> check_value(std::string_view command, std::string_view path, const json* value,
                         const ArgSpec& spec);

// Each item of a list of objects, at "path[i]".
Result<void> check_items(std::string_view command, std::string_view path, const json& items,
                         std::span<const ArgSpec> fields) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string item_path = std::string(path) + "[" + std::to_string(i) + "]";
    if (!items[i].is_object()) {
      return fail(
          ill_typed_argument_text(command, item_path, kind_text(arg_spec("", ArgKind::kObject))));
    }
    if (auto done = check_fields(command, item_path, items[i], fields); !done) return done;
  }
  return {};
}

// `value` (null when absent) against `spec`, and its fields when it has some.
Result<void> check_value(std::string_view command, std::string_view path, const json* value,
                         const ArgSpec& spec) {
  if (!value || value->is_null()) {
    // A required kAny argument passes even when absent; any_arg then gives null for it.
    if (spec.required && spec.kind != ArgKind::kAny) {
      return fail(ill_typed_argument_text(command, path, kind_text(spec)));
    }
    return {};
  }
  // A bound of 0 means no bound, and the limit itself is allowed: with 64, a text of 64 bytes
  // passes and one of 65 fails. Bytes are counted, not characters. The is_string test must precede
  // get_ref, which throws on another type.
  const bool too_long = spec.kind == ArgKind::kString && value->is_string() && spec.max_bytes > 0 &&
                        value->get_ref<const std::string&>().size() > spec.max_bytes;
  if (!has_kind(*value, spec.kind) || too_long) {
    return fail(ill_typed_argument_text(command, path, kind_text(spec)));
  }
  if (spec.fields.empty()) return {};
  // The recursion goes as deep as the specs nest, whatever depth the page sends.
  if (spec.kind == ArgKind::kArray) return check_items(command, path, *value, spec.fields);
  return check_fields(command, path, *value, spec.fields);
}

// The value of `key` when it has `spec`'s kind and size; nothing when absent or null.
Result<const json*> checked(const Call& call, const ArgSpec& spec) {
  const json* value = find_arg(call, spec.key);
  if (auto done = check_value(call.command, spec.key, value, spec); !done) return done.error();
  // Absent and JSON null both leave as a null pointer, so callers need only one test.
  if (!value || value->is_null()) return static_cast<const json*>(nullptr);
  return value;
}

template <typename T>
Result<std::optional<T>> optional_of(const Call& call, const ArgSpec& spec) {
  auto value = checked(call, spec);
  if (!value) return value.error();
  if (!value.value()) return std::optional<T>{};
  return std::optional<T>{value.value()->get<T>()};
}

// Dereferences the pointer without a null test, so `spec` must be required and not kAny: only then
// has check_value already refused an absent or null value.
template <typename T>
Result<T> required_of(const Call& call, const ArgSpec& spec) {
  auto value = checked(call, spec);
  if (!value) return value.error();
  return value.value()->get<T>();
}

}  // namespace

std::string ill_typed_argument_text(std::string_view command, std::string_view key,
                                    std::string_view kind) {
  return "command " + std::string(command) + ": argument `" + std::string(key) + "` must be " +
         std::string(kind);
}

std::string kind_text(const ArgSpec& spec) {
  switch (spec.kind) {
    case ArgKind::kString:
      // The bound is told whatever was wrong, so a number sent for a 64-byte string also gets "a
      // string of at most 64 bytes".
      return spec.max_bytes > 0 ? "a string of at most " + std::to_string(spec.max_bytes) + " bytes"
                                : "a string";
    case ArgKind::kBoolean:
      return "a boolean";
    case ArgKind::kNumber:
      return "a number";
    case ArgKind::kUnsigned:
      return "an unsigned integer";
    case ArgKind::kObject:
      return "an object";
    case ArgKind::kArray:
      return "an array";
    case ArgKind::kAny:
      return "a JSON value";
  }
  return "a JSON value";
}

// Only the first failure in the order of `specs` is reported. Arguments that no spec names are
// passed over, not refused.
Result<void> check_args(const Call& call, std::span<const ArgSpec> specs) {
  for (const ArgSpec& spec : specs) {
    if (auto value = checked(call, spec); !value) return value.error();
  }
  return {};
}

Result<void> check_arg(const Call& call, const ArgSpec& spec) {
  return check_value(call.command, spec.key, find_arg(call, spec.key), spec);
}

// A missing field goes on to check_value as a null pointer, so its `required` flag decides. Each
// level extends the path it was given: `options` and `width` make `options.width`. Undeclared
// fields are ignored.
Result<void> check_fields(std::string_view command, std::string_view path, const json& object,
                          std::span<const ArgSpec> fields) {
  for (const ArgSpec& field : fields) {
    const auto found = object.find(std::string(field.key));
    const json* value = found == object.end() ? nullptr : &*found;
    const std::string field_path = std::string(path) + "." + std::string(field.key);
    if (auto done = check_value(command, field_path, value, field); !done) return done;
  }
  return {};
}

json describe_args(std::span<const ArgSpec> specs) {
  json described = json::array();
  for (const ArgSpec& spec : specs) {
    json arg = {{"key", spec.key},
                {"kind", kind_name(spec.kind)},
                {"required", spec.required},
                {"maxBytes", spec.max_bytes}};
    if (!spec.fields.empty()) arg["fields"] = describe_args(spec.fields);
    described.push_back(std::move(arg));
  }
  return described;
}

// The accessors read without a size bound: the registry has already applied the command's.
Result<std::optional<std::string>> optional_string_arg(const Call& call, std::string_view key) {
  return optional_of<std::string>(call, {key, ArgKind::kString, false, 0});
}

Result<std::optional<bool>> optional_bool_arg(const Call& call, std::string_view key) {
  return optional_of<bool>(call, {key, ArgKind::kBoolean, false, 0});
}

Result<std::optional<double>> optional_number_arg(const Call& call, std::string_view key) {
  return optional_of<double>(call, {key, ArgKind::kNumber, false, 0});
}

Result<std::string> string_arg(const Call& call, std::string_view key) {
  return required_of<std::string>(call, {key, ArgKind::kString, true, 0});
}

Result<bool> bool_arg(const Call& call, std::string_view key) {
  return required_of<bool>(call, {key, ArgKind::kBoolean, true, 0});
}

// Whole numbers pass too and become doubles: 5 gives 5.0, and integers beyond 2^53 may lose
// precision.
Result<double> number_arg(const Call& call, std::string_view key) {
  return required_of<double>(call, {key, ArgKind::kNumber, true, 0});
}

// The kind test runs before the conversion, so -1 is refused instead of wrapping to a huge value,
// and 3.5 instead of being cut to 3.
Result<std::uint64_t> unsigned_arg(const Call& call, std::string_view key) {
  return required_of<std::uint64_t>(call, {key, ArgKind::kUnsigned, true, 0});
}

json any_arg(const Call& call, std::string_view key) {
  const json* value = find_arg(call, key);
  return value ? *value : json(nullptr);
}

Result<TextPairs> text_pairs_arg(const Call& call, std::string_view key) {
  const json* value = find_arg(call, key);
  if (!value || value->is_null()) return TextPairs{};
  const auto refused = [&] {
    return fail(ill_typed_argument_text(call.command, key, kTextPairsKind));
  };
  TextPairs pairs;
  if (value->is_object()) {
    // nlohmann::json keeps object keys sorted and unique, so this form loses the page's order and
    // cannot repeat a name; the list form below keeps order and repeats.
    for (const auto& [name, text] : value->items()) {
      if (!text.is_string()) return refused();
      pairs.emplace_back(name, text.get<std::string>());
    }
    return pairs;
  }
  if (!value->is_array()) return refused();
  for (const auto& pair : *value) {
    // The size is tested before indexing, since reading past the end of a const array is
    // undefined: ["Accept"] stops at the size test, ["Accept", 1] at the type test.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return refused();
    }
    pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return pairs;
}

}  // namespace pellory::shell
