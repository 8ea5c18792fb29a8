/*
 * Turns the choice of data folder into a small JSON file and back, and derives the standard paths
 * around it. The default folder is expressed by having no file at all, so write_record deletes as
 * well as writes.
 */
#include "data_folder/record.hpp"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "data_folder/paths.hpp"
#include "lib/file_write.hpp"
#include "lib/path_rules.hpp"
#include "platform/linux/file_calls.hpp"

namespace pellory::data_folder {

using Json = nlohmann::ordered_json;

Result<fs::path> default_root(const StandardFolders& folders) {
  auto documents = folders.documents();
  if (!documents) return failure(documents);
  return documents.value() / std::string(kDefaultFolderName);
}

fs::path legacy_root(const fs::path& default_root) {
  return default_root.parent_path() / std::string(kLegacyFolderName);
}

Result<fs::path> record_file(const StandardFolders& folders) {
  auto folder = folders.app_local_data();
  if (!folder) return failure(folder);
  return folder.value() / std::string(kRecordFileName);
}

std::optional<Record> parse_record(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and leaves
  // by the next line.
  const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto path = json.find("path");
  if (path == json.end() || !path->is_string()) return std::nullopt;
  const std::string& path_text = path->get_ref<const std::string&>();
  if (path_text.empty() || path_text.front() != '/') return std::nullopt;
  Record record{fs::path(path_text), std::nullopt};
  const auto cleanup = json.find("cleanup");
  if (cleanup != json.end() && !cleanup->is_null()) {
    // A cleanup of the wrong type rejects the whole record, path included.
    if (!cleanup->is_string()) return std::nullopt;
    record.cleanup = fs::path(cleanup->get<std::string>());
  }
  return record;
}

Result<std::string> serialize_record(const Record& record) {
  Json json = Json::object();
  json["path"] = record.path.native();
  if (record.cleanup) json["cleanup"] = record.cleanup->native();
  try {
    return json.dump();
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
}

Result<void> write_record(const StandardFolders& folders, const fs::path& path,
                          const std::optional<fs::path>& cleanup) {
  auto file = record_file(folders);
  if (!file) return failure(file);
  // A pending cleanup needs the file even when `path` is the default root, or the old folder would
  // be forgotten.
  if (!cleanup) {
    auto fallback = default_root(folders);
    if (!fallback) return failure(fallback);
    if (path_rules::same_location(path, fallback.value())) {
      const int error = platform::remove_file(file.value());
      // ENOENT is success: no record is the wanted outcome.
      if (error != 0 && error != ENOENT) return fail(system_text(error));
      return {};
    }
  }
  auto text = serialize_record(Record{path, cleanup});
  if (!text) return failure(text);
  return write_whole(file.value(), text.value());
}

}  // namespace pellory::data_folder
