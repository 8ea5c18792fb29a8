#include "platform/linux/child_processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string>

#include "lib/unique_fd.hpp"

namespace pellory::platform {

namespace {

// Enough of /proc/<pid>/stat for its name (at most 15 characters in parentheses), state and
// parent; and of /proc/<pid>/statm for its sizes.
constexpr std::size_t kStatBytes = 512;

// The first bytes of a small /proc file; empty when it cannot be read.
std::string read_proc(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return {};
  std::array<char, kStatBytes> buffer{};
  const ssize_t got = read(fd.get(), buffer.data(), buffer.size());
  return got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got)) : std::string();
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
