#include "shell/plugins/confined_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pellory::shell::plugins {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

namespace {

// Where the kernel says the descriptor leads, links resolved.
Result<fs::path> opened_path(int fd) {
  std::error_code error;
  fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (error) return fail(os_error_text(error.value()));
  return target;
}

}  // namespace

Result<void> check_regular_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotAFileText));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(os_error_text(errno));
  }
  return {};
}

Result<UniqueFd> open_confined(const ReadScope& scope, std::string_view text, OpenAs kind) {
  auto path = scope.confine(text);
  if (!path) return path.error();
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (kind == OpenAs::kFolder) flags |= O_DIRECTORY;
  if (kind == OpenAs::kAny) flags = O_PATH | O_CLOEXEC;
  UniqueFd fd(::open(path.value().c_str(), flags));
  if (fd.get() < 0) return fail(os_error_text(errno));
  auto opened = opened_path(fd.get());
  if (!opened) return opened.error();
  if (!scope.admits(opened.value()))
    return fail(std::string(kForbiddenPathText) + std::string(text));
  if (kind == OpenAs::kFile) {
    if (auto regular = check_regular_file(fd.get()); !regular) return regular.error();
  }
  return fd;
}

}  // namespace pellory::shell::plugins
