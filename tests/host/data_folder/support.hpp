#pragma once

// Shared test support: temporary folders, small file helpers and fakes of the shell's services.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "data_folder/context.hpp"
#include "data_folder/move.hpp"
#include "lib/app_local.hpp"
#include "lib/file_write.hpp"
#include "temp_folder.hpp"

namespace pellory::testing {

namespace fs = std::filesystem;

// The record file's text for the data folder `path` and an optional pending cleanup.
inline std::string record_of(const fs::path& path,
                             const std::optional<fs::path>& cleanup = std::nullopt) {
  nlohmann::ordered_json json{{"path", path.native()}};
  if (cleanup) json["cleanup"] = cleanup->native();
  return json.dump();
}

inline bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// A home folder laid out as the Linux folders would give it.
class FakeFolders : public StandardFolders {
 public:
  explicit FakeFolders(const fs::path& home)
      : documents_(home / "Documents"), app_data_(home / ".local/share/app.pellory.test") {}
  Result<fs::path> documents() const override {
    if (!documents_) return fail("the Documents folder could not be found");
    return *documents_;
  }
  Result<fs::path> app_local_data() const override {
    if (!app_data_) return fail("the application-data folder could not be found");
    return *app_data_;
  }
  fs::path record() const { return *app_data_ / "data-folder.json"; }

  std::optional<fs::path> documents_;
  std::optional<fs::path> app_data_;
};

class RecordingScope : public data_folder::AccessScope {
 public:
  Result<void> allow(const fs::path& folder) override {
    if (refusal) return fail(*refusal);
    allowed.push_back(folder);
    return {};
  }
  std::vector<fs::path> allowed;
  std::optional<std::string> refusal;
};

class RecordingProgress : public data_folder::ProgressEvents {
 public:
  void send(const data_folder::Progress& progress) override { events.push_back(progress); }
  std::vector<data_folder::Progress> events;
};

// A data-folder context over a temporary home folder.
struct Home {
  TempFolder dir;
  FakeFolders folders{dir.path()};
  data_folder::DataFolder state;
  RecordingScope file_system, asset;
  data_folder::Context context{state, folders, {file_system, asset}};

  fs::path documents() const { return dir / "Documents"; }
  fs::path default_root() const { return documents() / "Pellory"; }
  fs::path record() const { return folders.record(); }

  struct Restart;
};

}  // namespace pellory::testing

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

namespace pellory::testing {

// Marks a file immutable while it lives, so that even root cannot remove it. Not every file
// system supports the flag: check `active()`.
class Immutable {
 public:
  explicit Immutable(const fs::path& file) : path_(file) { active_ = set(true); }
  ~Immutable() {
    if (active_) set(false);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool active() const { return active_; }

 private:
  bool set(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path path_;
  bool active_ = false;
};

}  // namespace pellory::testing

#include <sstream>

#include "data_folder/restore.hpp"

namespace pellory::testing {

// The next start of the application on the same home folder: fresh state, same files.
struct Home::Restart {
  // The earlier run has ended: its hold on the data folder goes with it.
  explicit Restart(Home& home) : folders(home.folders) { home.state.let_go(); }
  std::string run() {
    std::ostringstream errors;
    data_folder::restore(context, errors);
    return errors.str();
  }
  FakeFolders folders;
  data_folder::DataFolder state;
  RecordingScope file_system, asset;
  data_folder::Context context{state, folders, {file_system, asset}};
};

}  // namespace pellory::testing
