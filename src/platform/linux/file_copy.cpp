#include "platform/linux/file_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/beneath.hpp"
#include "platform/linux/file_calls.hpp"

namespace pellory::platform {

namespace {

// Permission bits of a new file before the file-creation mask, as for any user file.
constexpr mode_t kNewFileMode = 0666;
// A clash of random names happens only when something plants names on purpose; give up then.
constexpr int kTemporaryNameTries = 16;

// The kernel copies without the bytes passing through this process where it can; elsewhere
// (another file system on an old kernel, a file system without it) they are read and written.
bool kernel_cannot_copy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// One step of at most `count` bytes from `offset` of `in` to the end of `out`: the bytes moved,
// 0 at the end of `in`.
SystemResult<std::size_t> copy_step(int in, int out, std::uint64_t offset, std::size_t count,
                                    bool& in_kernel, std::vector<char>& buffer) {
  if (in_kernel) {
    for (;;) {
      loff_t from = static_cast<loff_t>(offset);
      const ssize_t moved = ::copy_file_range(in, &from, out, nullptr, count, 0);
      if (moved >= 0) return {static_cast<std::size_t>(moved)};
      if (errno == EINTR) continue;
      if (!kernel_cannot_copy(errno) || offset != 0) return system_failure<std::size_t>(errno);
      in_kernel = false;
      break;
    }
  }
  buffer.resize(count);
  const auto got = read_some_at(in, buffer.data(), count, offset);
  if (!got || got.value == 0) return got;
  if (const int error = write_fully(out, std::string_view(buffer.data(), got.value)); error != 0) {
    return system_failure<std::size_t>(error);
  }
  return got;
}

// Links `from` of the open folder as `to` beside it; fails when `to` is taken.
int link_at(int folder, const std::string& from, const std::string& to) {
  return ::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace

NewFile::NewFile(UniqueFd folder, UniqueFd fd, std::optional<ClaimedTemporaryName> temporary)
    : folder_(std::move(folder)), fd_(std::move(fd)), temporary_(std::move(temporary)) {}

NewFile::~NewFile() {
  remove_temporary();
}

NewFile::NewFile(NewFile&&) noexcept = default;

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    remove_temporary();
    folder_ = std::move(other.folder_);
    fd_ = std::move(other.fd_);
    temporary_ = std::move(other.temporary_);
  }
  return *this;
}

void NewFile::remove_temporary() {
  if (temporary_ && folder_.valid()) remove_at(folder_.get(), temporary_->name(), false);
  temporary_.reset();
}

Result<NewFile> NewFile::create(int folder) {
  auto held = duplicate(folder);
  if (!held) return fail(system_text(held.error));
  if (auto unnamed = open_unnamed_file(folder, kNewFileMode)) {
    return NewFile(std::move(held.value), std::move(unnamed.value()), std::nullopt);
  }
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    ClaimedTemporaryName name;
    auto created =
        open_at(folder, name.name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
    if (!created && created.error == EEXIST) continue;
    if (!created) return fail(system_text(created.error));
    return NewFile(std::move(held.value), std::move(created.value), std::move(name));
  }
  return fail(system_text(EEXIST));
}

Result<void> NewFile::name(std::string_view name, bool replace) {
  if (const int error = sync_file(fd_.get()); error != 0) return fail(system_text(error));
  const std::string target(name);
  const int folder = folder_.get();
  if (!temporary_ && !replace) {
    if (auto linked = link_unnamed_file(fd_.get(), folder, target); !linked) return linked;
  } else {
    if (!temporary_) {
      // A name of its own first: a file without one cannot take another's place.
      ClaimedTemporaryName named;
      if (auto linked = link_unnamed_file(fd_.get(), folder, named.name()); !linked) {
        return linked;
      }
      temporary_ = std::move(named);
    }
    if (replace) {
      if (const int error = rename_at(folder, temporary_->name(), target); error != 0) {
        return fail(system_text(error));
      }
      temporary_.reset();  // the name is the file's now
    } else {
      if (const int error = link_at(folder, temporary_->name(), target); error != 0) {
        return fail(system_text(error));
      }
      remove_temporary();
    }
  }
  if (const int error = sync_file(folder); error != 0) {
    // A name that was free is taken back (ours, named a moment ago). One that held another file
    // keeps the new one: that file is gone, and the new one is whole, only not yet sure to
    // outlive a power cut.
    if (!replace) remove_at(folder, target, false);
    return fail(system_text(error));
  }
  return {};
}

Result<std::uint64_t> copy_file_into(int source, int folder, std::string_view name,
                                     const CopyWatch& watch) {
  const auto facts = file_facts(source);
  if (!facts) return fail(system_text(facts.error));
  if (facts.value.kind != FileKind::kRegular) return fail(std::string(kNotAFileText));
  const std::uint64_t total = facts.value.size;
  auto created = NewFile::create(folder);
  if (!created) return failure(created);
  NewFile file = std::move(created.value());
  bool in_kernel = true;
  std::vector<char> buffer;
  std::uint64_t done = 0;
  for (;;) {
    if (watch.cut_short && watch.cut_short->load()) return fail(std::string(kCopyCutShortText));
    const auto step = copy_step(source, file.fd(), done, kCopyPieceBytes, in_kernel, buffer);
    if (!step) return fail(system_text(step.error));
    if (step.value == 0) break;
    done += step.value;
    if (watch.progress) watch.progress(done, total);
  }
  // A file that grew meanwhile is taken as it now is; one that shrank lost what was copied.
  if (done < total) return fail(std::string(kShortenedText));
  if (auto named = file.name(name, false); !named) return failure(named);
  return done;
}

}  // namespace pellory::platform
