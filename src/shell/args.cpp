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

template <typename T, typename Check, typename Take>
Result<std::optional<T>> optional_arg(const Call& call, std::string_view key, std::string_view kind,
                                      Check check, Take take) {
  const json* value = find_arg(call, key);
  if (!value || value->is_null()) return std::optional<T>{};
  if (!check(*value)) return fail(ill_typed_argument_text(call.command, key, kind));
  return std::optional<T>{take(*value)};
}

template <typename T>
Result<T> required(const Call& call, std::string_view key, Result<std::optional<T>> taken) {
  if (!taken) return taken.error();
  if (!taken.value()) return fail(missing_argument_text(call.command, key));
  return std::move(*taken.value());
}

}  // namespace

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + ": missing argument `" + std::string(key) + "`";
}

std::string ill_typed_argument_text(std::string_view command, std::string_view key,
                                    std::string_view kind) {
  return "command " + std::string(command) + ": argument `" + std::string(key) + "` must be " +
         std::string(kind);
}

Result<std::optional<std::string>> optional_string_arg(const Call& call, std::string_view key) {
  return optional_arg<std::string>(
      call, key, "a string", [](const json& v) { return v.is_string(); },
      [](const json& v) { return v.get<std::string>(); });
}

Result<std::optional<bool>> optional_bool_arg(const Call& call, std::string_view key) {
  return optional_arg<bool>(
      call, key, "a boolean", [](const json& v) { return v.is_boolean(); },
      [](const json& v) { return v.get<bool>(); });
}

Result<std::optional<double>> optional_number_arg(const Call& call, std::string_view key) {
  return optional_arg<double>(
      call, key, "a number", [](const json& v) { return v.is_number(); },
      [](const json& v) { return v.get<double>(); });
}

Result<std::string> string_arg(const Call& call, std::string_view key) {
  return required<std::string>(call, key, optional_string_arg(call, key));
}

Result<bool> bool_arg(const Call& call, std::string_view key) {
  return required<bool>(call, key, optional_bool_arg(call, key));
}

Result<double> number_arg(const Call& call, std::string_view key) {
  return required<double>(call, key, optional_number_arg(call, key));
}

Result<std::uint64_t> unsigned_arg(const Call& call, std::string_view key) {
  return required<std::uint64_t>(
      call, key,
      optional_arg<std::uint64_t>(
          call, key, "an unsigned integer", [](const json& v) { return v.is_number_unsigned(); },
          [](const json& v) { return v.get<std::uint64_t>(); }));
}

}  // namespace pellory::shell
