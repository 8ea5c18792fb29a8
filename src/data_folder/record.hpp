#pragma once

// The record of the chosen data folder, "data-folder.json" in the app-local data folder. It
// exists only while the data folder is not the default one or a cleanup is pending, and only the
// host writes it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_local.hpp"
#include "lib/result.hpp"

namespace pellory::data_folder {

namespace fs = std::filesystem;

inline constexpr std::string_view kDefaultFolderName = "Pellory";
inline constexpr std::string_view kLegacyFolderName = "HollowMere";
inline constexpr std::string_view kRecordFileName = "data-folder.json";

struct Record {
  fs::path path;
  std::optional<fs::path> cleanup;  // an old data folder to delete at the next start
};

// The Documents folder joined with "Pellory".
Result<fs::path> default_root(const StandardFolders& folders);
// Where earlier versions kept their data: "HollowMere" beside the default root.
fs::path legacy_root(const fs::path& default_root);
// The app-local data folder joined with "data-folder.json".
Result<fs::path> record_file(const StandardFolders& folders);

// Parses a record: a JSON object with a text `path` that begins with "/", and a `cleanup` that is
// text, null or absent; other keys are ignored. Nothing when the text is not such a record.
std::optional<Record> parse_record(std::string_view text);

// The record as compact JSON ({"path":…,"cleanup":…}, no newline); fails with the JSON writer's
// text for a path that is not UTF-8.
Result<std::string> serialize_record(const Record& record);

// Writes the record for `path` with an optional cleanup; without a cleanup and for the default
// root, deletes the record file instead.
Result<void> write_record(const StandardFolders& folders, const fs::path& path,
                          const std::optional<fs::path>& cleanup = std::nullopt);

}  // namespace pellory::data_folder
