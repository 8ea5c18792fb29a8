/*
 * Opens a page's path beneath the granted folder that holds it. open_confined has the scope
 * resolve and check the path, finds its root and passes both to open_in_root, which opens the root
 * first and the rest relative to that descriptor. Errors are plain texts, and the forbidden prefix
 * is how open_confined recognises a refused link.
 */
#include "shell/plugins/confined_file.hpp"

#include <cerrno>
#include <cstring>

#include "platform/linux/beneath.hpp"

namespace pellory::shell::plugins {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

// The descriptor stays the caller's, whatever the outcome.
Result<void> check_regular_file(int fd) {
  if (auto taken = take_regular_file(fd, os_error_text); !taken) return taken.error();
  return {};
}

namespace {

using platform::OpenFlags;

OpenFlags open_flags(OpenAs kind) {
  switch (kind) {
    case OpenAs::kFile:
      // Without the non-blocking flag, opening a FIFO would wait for a writer before its type
      // could be checked.
      return OpenFlags::kRead | OpenFlags::kNonBlocking;
    case OpenAs::kFolder:
      return OpenFlags::kRead | OpenFlags::kNonBlocking | OpenFlags::kFolder;
    case OpenAs::kAny:
      return OpenFlags::kPathOnly;
  }
  return OpenFlags::kPathOnly;
}

}  // namespace

Result<UniqueFd> open_in_root(const fs::path& root, const fs::path& resolved, OpenAs kind,
                              std::string_view text) {
  auto folder = platform::open_path(root, OpenFlags::kPathOnly | OpenFlags::kFolder);
  if (!folder) return fail(os_error_text(folder.error));
  // For root "/data" the path "/data/a/b.txt" becomes "a/b.txt". The root itself becomes ".",
  // which is passed on as an empty path.
  const std::string relative = resolved.lexically_relative(root).native();
  auto opened = platform::open_beneath_numbered(folder.value.get(), relative == "." ? "" : relative,
                                                open_flags(kind));
  if (!opened) {
    if (platform::is_refused_link_number(opened.error)) {
      return fail(std::string(kForbiddenPathText) + std::string(text));
    }
    return fail(os_error_text(opened.error));
  }
  if (kind == OpenAs::kFile) {
    if (auto regular = check_regular_file(opened.value.get()); !regular) return regular.error();
  }
  return std::move(opened.value);
}

Result<UniqueFd> open_confined(const ReadScope& scope, std::string_view text, OpenAs kind) {
  auto path = scope.confine(text);
  if (!path) return path.error();
  const auto root = scope.root_of(path.value());
  if (!root) return fail(std::string(kForbiddenPathText) + std::string(text));
  auto opened = open_in_root(*root, path.value(), kind, text);
  if (!opened && opened.error().message.starts_with(kForbiddenPathText)) {
    // A link the check could not resolve away (a loop) still stands where it stood: the
    // system's own answer, as a plain open gives it. A link swapped in since stays refused.
    if (auto again = scope.confine(text); again && again.value() == path.value()) {
      return fail(os_error_text(ELOOP));
    }
  }
  return opened;
}

}  // namespace pellory::shell::plugins
