#include "platform/linux/child_processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "lib/unique_fd.hpp"

namespace pellory::platform {

namespace {

// Enough of /proc/<pid>/stat for its name (at most 15 characters in parentheses), state, parent
// and start (its 52 fields are some 300 characters); and of /proc/<pid>/statm for its sizes.
constexpr std::size_t kStatBytes = 512;
// Enough of /proc/<pid>/status for its memory lines, which come before its lists of signals and
// processors (the whole is some 1.5 KB).
constexpr std::size_t kStatusBytes = 4096;
// The place of a process's start among the fields of its stat line after its name: the state
// is the first of them (the line's third field), the start the line's twenty-second.
constexpr std::size_t kStartField = 19;
constexpr std::uint64_t kBytesPerKb = 1024;

// The first `most` bytes of a small /proc file, opened beneath `folder` (AT_FDCWD for an
// absolute path); empty when it cannot be read.
std::string read_proc(int folder, const std::string& path, std::size_t most = kStatBytes) {
  UniqueFd fd(openat(folder, path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return {};
  std::string buffer(most, '\0');
  const ssize_t got = read(fd.get(), buffer.data(), buffer.size());
  buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return buffer;
}

std::string read_proc(const std::string& path) {
  return read_proc(AT_FDCWD, path);
}

// The fields of a stat line after its name, which may itself hold spaces and parentheses.
std::string_view after_name(std::string_view stat) {
  const auto close_paren = stat.rfind(')');
  if (close_paren == std::string_view::npos || close_paren + 2 >= stat.size()) return {};
  return stat.substr(close_paren + 2);
}

// The start of the process whose stat line this is, unless it is a zombie, which has ended.
std::optional<std::uint64_t> living_start(std::string_view stat) {
  std::string_view fields = after_name(stat);
  if (fields.empty() || fields[0] == 'Z' || fields[0] == 'X') return std::nullopt;
  for (std::size_t field = 0; field < kStartField; ++field) {
    const auto space = fields.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    fields.remove_prefix(space + 1);
  }
  std::uint64_t start = 0;
  const auto [end, error] = std::from_chars(fields.data(), fields.data() + fields.size(), start);
  if (error != std::errc()) return std::nullopt;
  return start;
}

// The kilobytes of a line of /proc/<pid>/status ("RssAnon:\t   1234 kB"); nothing without it.
std::optional<std::uint64_t> status_kb(std::string_view status, std::string_view name) {
  for (std::size_t at = 0; at < status.size();) {
    const auto end = std::min(status.find('\n', at), status.size());
    std::string_view line = status.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') {
      continue;
    }
    line.remove_prefix(name.size() + 1);
    const auto digits = line.find_first_not_of(" \t");
    if (digits == std::string_view::npos) return std::nullopt;
    std::uint64_t kb = 0;
    const auto [stop, error] = std::from_chars(line.data() + digits, line.data() + line.size(), kb);
    if (error != std::errc()) return std::nullopt;
    return kb;
  }
  return std::nullopt;
}

// Whether the stat line is a living child of `parent` named with the prefix.
bool is_named_child(std::string_view stat, int parent, std::string_view prefix) {
  const auto open_paren = stat.find('(');
  const auto close_paren = stat.rfind(')');
  if (open_paren == std::string_view::npos || close_paren == std::string_view::npos ||
      close_paren < open_paren || close_paren + 4 >= stat.size()) {
    return false;
  }
  const std::string_view name = stat.substr(open_paren + 1, close_paren - open_paren - 1);
  const char state = stat[close_paren + 2];
  if (state == 'Z' || state == 'X' || !name.starts_with(prefix)) return false;
  const std::string_view rest = stat.substr(close_paren + 4);
  int ppid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ppid);
  return error == std::errc() && ppid == parent;
}

}  // namespace

std::set<int> own_children(std::string_view name_prefix) {
  std::set<int> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  const int self = getpid();
  while (const dirent* entry = readdir(proc)) {
    int pid = 0;
    const std::string_view name = entry->d_name;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
    if (is_named_child(read_proc("/proc/" + std::string(name) + "/stat"), self, name_prefix)) {
      found.insert(pid);
    }
  }
  closedir(proc);
  return found;
}

std::optional<ProcessIdentity> one_new_child(std::string_view name_prefix,
                                             const std::set<int>& before) {
  std::optional<int> appeared;
  for (const int pid : own_children(name_prefix)) {
    if (before.contains(pid)) continue;
    if (appeared) return std::nullopt;
    appeared = pid;
  }
  if (!appeared) return std::nullopt;
  const auto start = living_start(read_proc("/proc/" + std::to_string(*appeared) + "/stat"));
  if (!start) return std::nullopt;
  return ProcessIdentity{*appeared, *start};
}

std::optional<ProcessMemory> process_memory(int pid) {
  const std::string entry = "/proc/" + std::to_string(pid);
  // Files opened beneath a process's entry are that process's: once it has gone, they open no
  // more, whoever has its id now.
  UniqueFd folder(open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::nullopt;
  const auto start = living_start(read_proc(folder.get(), "stat"));
  if (!start) return std::nullopt;
  const std::string status = read_proc(folder.get(), "status", kStatusBytes);
  const auto anonymous = status_kb(status, "RssAnon");
  if (!anonymous) return std::nullopt;
  const std::uint64_t swapped = status_kb(status, "VmSwap").value_or(0);
  return ProcessMemory{*start, (*anonymous + swapped) * kBytesPerKb};
}

std::optional<std::uint64_t> resident_bytes(int pid) {
  const std::string statm = read_proc("/proc/" + std::to_string(pid) + "/statm");
  const auto space = statm.find(' ');
  if (space == std::string::npos) return std::nullopt;
  std::uint64_t pages = 0;
  const char* from = statm.data() + space + 1;
  const auto [end, error] = std::from_chars(from, statm.data() + statm.size(), pages);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (error != std::errc() || page_size <= 0) return std::nullopt;
  return pages * static_cast<std::uint64_t>(page_size);
}

}  // namespace pellory::platform
