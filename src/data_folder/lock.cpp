/*
 * Claims a data folder for one process through a lock on a file inside it, and reads or writes the
 * JSON note that names the holder. claim_folder opens the folder, opens the lock file beneath that
 * descriptor, takes the lock and only then writes the note; when the lock is taken it reads the
 * holder's note instead. The resulting HeldFolder owns both descriptors and so keeps the lock.
 * rebind carries a held lock over to another path, while holder_of only probes.
 */
#include "data_folder/lock.hpp"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "lib/file_write.hpp"
#include "platform/linux/file_calls.hpp"

namespace pellory::data_folder {

namespace {

// The lock file is private: it names a process and a socket of this user.
constexpr unsigned kLockFileMode = 0600;
using platform::OpenFlags;
// Never through a link, and a named pipe in its place does not make us wait; made when missing
// only when the claim says so.
constexpr OpenFlags kLockFileFlags =
    OpenFlags::kReadWrite | OpenFlags::kNoFollow | OpenFlags::kNonBlocking;
// Another holder's note is only read, on the same terms.
constexpr OpenFlags kHolderReadFlags =
    OpenFlags::kRead | OpenFlags::kNoFollow | OpenFlags::kNonBlocking;
// The note is a short JSON object; anything longer was not written by us.
constexpr size_t kMaxNoteBytes = 4096;

Holder read_holder(int fd) {
  std::string text(kMaxNoteBytes, '\0');
  const auto got = platform::read_some_at(fd, text.data(), text.size(), 0);
  // The defaults, pid 0 and an empty socket, mean unknown. They remain when the note does not
  // parse or is empty, as it is between a holder's truncate and its write.
  Holder holder;
  if (!got || got.value == 0) return holder;
  text.resize(got.value);
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return holder;
  if (const auto pid = json.find("pid"); pid != json.end() && pid->is_number_integer()) {
    holder.pid = pid->get<long>();
  }
  if (const auto socket = json.find("socket"); socket != json.end() && socket->is_string()) {
    holder.socket = socket->get<std::string>();
  }
  return holder;
}

Result<void> write_holder(int fd, const Holder& self) {
  nlohmann::json note{{"pid", self.pid}, {"socket", self.socket}};
  // Bytes in the socket name that are not UTF-8 are replaced, where a strict dump would throw.
  const std::string text = note.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Emptied first, or a shorter note would leave the end of a longer one behind: 30 bytes over 40
  // leave 10 stray bytes, and the JSON no longer parses.
  if (const int error = platform::truncate_file(fd); error != 0) return fail(system_text(error));
  if (const int error = platform::write_fully_at(fd, text, 0); error != 0) {
    return fail(system_text(error));
  }
  return {};
}

}  // namespace

Result<Claim> claim_folder(const fs::path& folder, const Holder& self, LockFile file) {
  auto opened = open_folder(folder);
  if (!opened) return failure(opened);
  const OpenFlags flags =
      file == LockFile::kMake ? kLockFileFlags | OpenFlags::kCreate : kLockFileFlags;
  auto created =
      platform::open_at(opened.value().get(), std::string(kLockFileName), flags, kLockFileMode);
  // The folder is already open, so ENOENT here speaks of the lock file; a missing folder has
  // failed above.
  if (!created && created.error == ENOENT && file == LockFile::kTakeIfThere) return Claim{};
  if (!created) return fail(system_text(created.error));
  UniqueFd lock = std::move(created.value);
  const auto facts = platform::file_facts(lock.get());
  if (!facts) return fail(system_text(facts.error));
  if (facts.value.kind != platform::FileKind::kRegular) return fail(system_text(EINVAL));
  const auto taken = platform::try_lock(lock.get(), true);
  if (!taken) return fail(system_text(taken.error));
  if (!taken.value) return Claim{nullptr, read_holder(lock.get())};
  // Written only under the lock, so another holder's note is not overwritten. On failure the
  // descriptor closes and the lock goes with it.
  if (auto written = write_holder(lock.get(), self); !written) return failure(written);
  return Claim{std::make_shared<const HeldFolder>(
                   HeldFolder{folder, std::move(opened.value()), std::move(lock)}),
               std::nullopt};
}

std::optional<std::shared_ptr<const HeldFolder>> rebind(const HeldFolder& held,
                                                        const fs::path& folder) {
  auto opened = open_folder(folder);
  if (!opened) return std::nullopt;
  const auto ours = platform::file_facts(held.lock.get());
  const auto theirs =
      platform::entry_facts(opened.value().get(), std::string(kLockFileName), false);
  // A different file at that name means another folder or a replaced lock file, which the held
  // lock does not cover.
  if (!ours || !theirs || !platform::same_file(ours.value, theirs.value)) return std::nullopt;
  auto lock = platform::duplicate(held.lock.get());  // shares the held lock
  if (!lock) return std::nullopt;
  return std::make_shared<const HeldFolder>(
      HeldFolder{folder, std::move(opened.value()), std::move(lock.value)});
}

std::optional<Holder> holder_of(const fs::path& folder) {
  const fs::path file = folder / std::string(kLockFileName);
  auto opened = platform::open_path(file, kHolderReadFlags);
  if (!opened) return std::nullopt;
  const auto taken = platform::try_lock(opened.value.get(), false);
  if (!taken || taken.value) return std::nullopt;  // a failure, or nobody holds it
  return read_holder(opened.value.get());
}

std::string in_use_text(const fs::path& folder, const Holder& holder) {
  std::string text = path_text(folder) + " is in use by another running Pellory";
  // A pid of 0 is unknown and is left out; 4312 adds " (process 4312)".
  if (holder.pid > 0) text += " (process " + std::to_string(holder.pid) + ")";
  return text + ".";
}

Holder this_process(std::string socket) {
  return Holder{static_cast<long>(platform::process_id()), std::move(socket)};
}

}  // namespace pellory::data_folder
