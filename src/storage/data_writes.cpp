#include "storage/data_writes.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "data_folder/show.hpp"
#include "lib/file_write.hpp"
#include "lib/path_rules.hpp"
#include "lib/percent_decode.hpp"
#include "platform/linux/beneath.hpp"
#include "platform/linux/file_calls.hpp"
#include "storage/target.hpp"

namespace pellory::storage {

namespace fs = std::filesystem;

namespace {

// Folders a write creates, before the file-creation mask, as for any user folder.
constexpr unsigned kNewFolderMode = 0777;

bool is_header_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

// A link met while opening beneath the data folder was put there after the path was checked:
// answered as the path rule answers a link that leads out.
Error refusal(const Error& error, const Target& file) {
  if (platform::is_refused_link(error)) {
    return fail(std::string(data_folder::kNotInDataFolderText) + file.path.native());
  }
  return error;
}

// The folder that holds `file`, opened beneath the data folder without following links. With
// `create`, missing folders are made one at a time the same way, and each new one is synced
// into its parent so that it outlives a power cut together with what is written into it.
Result<UniqueFd> open_holder(const data_folder::HeldFolder& root, const Target& file, bool create) {
  auto copy = platform::duplicate(root.folder.get());
  if (!copy) return fail(system_text(copy.error));
  UniqueFd current = std::move(copy.value);
  for (const auto& part : fs::path(file.folder)) {
    const std::string name = part.native();
    if (name.empty() || name == ".") continue;
    bool made = false;
    if (create) {
      const int error = platform::make_folder_at(current.get(), name, kNewFolderMode);
      made = error == 0;
      if (!made && error != EEXIST) return refusal(fail(system_text(error)), file);
    }
    auto next = platform::open_beneath(current.get(), name,
                                       platform::OpenFlags::kRead | platform::OpenFlags::kFolder);
    if (!next) return refusal(next.error(), file);
    if (made) {
      if (const int error = platform::sync_file(current.get()); error != 0) {
        return fail(system_text(error));
      }
    }
    current = std::move(next.value());
  }
  return current;
}

// The checks every writing command makes, then the holding folder open for the write.
struct Opened {
  Target file;
  UniqueFd folder;
};

Result<Opened> open_target(const data_folder::DataFolder& state, std::string_view path,
                           bool create) {
  auto file = target(state, path);
  if (!file) return failure(file);
  auto root = state.writable();
  if (!root) return failure(root);
  auto folder = open_holder(*root.value(), file.value(), create);
  if (!folder) return failure(folder);
  return Opened{std::move(file.value()), std::move(folder.value())};
}

Result<void> answered(Result<void> result, const Target& file) {
  if (result) return result;
  return refusal(result.error(), file);
}

}  // namespace

Result<std::string> path_from_header(const std::optional<std::string_view>& header) {
  if (header && path_rules::holds_nul(*header)) return fail(path_rules::nul_refusal(*header));
  if (!header || !is_header_text(*header)) return fail(std::string(kNoPathHeaderText));
  std::string decoded = percent_decode_bytes(*header);
  if (auto bad = first_invalid_utf8(decoded)) {
    return fail("invalid UTF-8 sequence at byte " + std::to_string(*bad));
  }
  return decoded;
}

Result<void> write_data_text(const data_folder::DataFolder& state, std::string_view window,
                             std::string_view path, std::string_view text) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  auto opened = open_target(state, path, true);
  if (!opened) return failure(opened);
  auto& [file, folder] = opened.value();
  return answered(write_whole_in(folder.get(), file.name, text), file);
}

Result<void> append_data_text(const data_folder::DataFolder& state, std::string_view window,
                              std::string_view path, std::string_view text) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  auto opened = open_target(state, path, true);
  if (!opened) return failure(opened);
  auto& [file, folder] = opened.value();
  return answered(append_in(folder.get(), file.name, text), file);
}

Result<void> write_data_bytes(const data_folder::DataFolder& state, std::string_view window,
                              const BytesRequest& request) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  if (!request.body) return fail(std::string(kBodyNotBytesText));
  auto path = path_from_header(request.path_header);
  if (!path) return failure(path);
  auto opened = open_target(state, path.value(), true);
  if (!opened) return failure(opened);
  auto& [file, folder] = opened.value();
  // Through a temporary file like text, so that a crash never leaves a cut-off picture.
  return answered(write_whole_in(folder.get(), file.name, *request.body), file);
}

// The copy's failure in the words the page shows on the card.
Error import_failure(const Error& error) {
  const std::string_view text = error.message;
  if (text == platform::kCopyCutShortText) return fail(std::string(kImportCutShortText));
  if (text == platform::kNotAFileText) return fail(std::string(kNotAFileText));
  if (text == platform::kShortenedText) return fail(std::string(kShortenedText));
  return fail(std::string(kCopyFailedText) + error.message);
}

Result<void> import_file(const data_folder::DataFolder& state, std::string_view window,
                         const OfferedSource& source, std::string_view path,
                         const platform::CopyWatch& watch) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  // Not blocking: a named pipe put in the file's place must not hold the copy before it is
  // refused. A link there is refused before whatever it names is opened.
  auto opened_source = platform::open_path(source.path, platform::OpenFlags::kRead |
                                                            platform::OpenFlags::kNonBlocking |
                                                            platform::OpenFlags::kNoFollow);
  if (!opened_source && platform::is_refused_link_number(opened_source.error)) {
    return fail(std::string(kReplacedText));
  }
  if (!opened_source) {
    return fail(std::string(kSourceUnreadableText) + system_text(opened_source.error));
  }
  // Which file was opened must be known: one that cannot be told from another is not copied.
  const auto facts = platform::file_facts(opened_source.value.get());
  if (!facts) return fail(std::string(kSourceUnreadableText) + system_text(facts.error));
  if (facts.value.device != source.device || facts.value.inode != source.inode) {
    return fail(std::string(kReplacedText));
  }
  auto opened = open_target(state, path, true);
  if (!opened) return failure(opened);
  auto& [file, folder] = opened.value();
  auto copied = platform::copy_file_into(opened_source.value.get(), folder.get(), file.name, watch);
  if (!copied) return import_failure(refusal(copied.error(), file));
  return {};
}

struct PieceWrites::Unfinished {
  std::string path;
  std::string write;
  std::string name;  // the file's name in its folder
  platform::NewFile file;
  std::uint64_t written = 0;
  std::chrono::steady_clock::time_point last_piece;
};

PieceWrites::PieceWrites(std::chrono::milliseconds idle) : idle_(idle) {}
PieceWrites::~PieceWrites() = default;

std::unique_ptr<PieceWrites::Unfinished> PieceWrites::take(const std::string& path,
                                                           std::string_view write) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(unfinished_.begin(), unfinished_.end(), [&](const auto& file) {
    return file->path == path && file->write == write;
  });
  if (found == unfinished_.end()) return nullptr;
  auto file = std::move(*found);
  unfinished_.erase(found);
  return file;
}

bool PieceWrites::make_room() {
  std::unique_ptr<Unfinished> given_up;  // goes (its temporary file removed) outside the lock
  std::lock_guard lock(mutex_);
  if (unfinished_.size() < kMaxUnfinishedPieceWrites) return true;
  if (std::chrono::steady_clock::now() - unfinished_.front()->last_piece < idle_) return false;
  given_up = std::move(unfinished_.front());
  unfinished_.pop_front();
  return true;
}

void PieceWrites::keep(std::unique_ptr<Unfinished> file) {
  file->last_piece = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  unfinished_.push_back(std::move(file));
}

namespace {

bool is_write_name(const std::optional<std::string_view>& write) {
  return write && !write->empty() && write->size() <= kPieceWriteNameMaxBytes &&
         std::all_of(write->begin(), write->end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

Result<void> PieceWrites::write(const data_folder::DataFolder& state, std::string_view window,
                                const PieceRequest& request) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  if (!request.body) return fail(std::string(kBodyNotBytesText));
  auto path = path_from_header(request.path_header);
  if (!path) return failure(path);
  std::uint64_t offset = 0;
  const std::string_view offset_text = request.offset_header.value_or("");
  const auto [end, error] =
      std::from_chars(offset_text.data(), offset_text.data() + offset_text.size(), offset);
  const std::string_view last = request.last_header.value_or("");
  if (offset_text.empty() || error != std::errc{} ||
      end != offset_text.data() + offset_text.size() || (last != "0" && last != "1") ||
      !is_write_name(request.write_header)) {
    return fail(std::string(kPieceHeadersText));
  }
  const std::string_view write = *request.write_header;
  // Whatever this piece finds, its write's unfinished file is not to be continued unless the
  // piece follows on from it.
  std::unique_ptr<Unfinished> file = take(path.value(), write);
  if (offset == 0) {
    file.reset();
    if (last == "0" && !make_room())
      return fail(std::string(kTooManyPieceWritesText) + path.value());
    auto opened = open_target(state, path.value(), true);
    if (!opened) return failure(opened);
    auto created = platform::NewFile::create(opened.value().folder.get());
    if (!created) return answered(failure(created), opened.value().file);
    file = std::make_unique<Unfinished>(Unfinished{path.value(),
                                                   std::string(write),
                                                   opened.value().file.name,
                                                   std::move(created.value()),
                                                   0,
                                                   {}});
  } else if (!file || file->written != offset) {
    return fail(std::string(kPieceOutOfOrderText) + path.value());
  }
  if (const int failed = platform::write_fully(file->file.fd(), *request.body); failed != 0) {
    return fail(system_text(failed));
  }
  file->written += request.body->size();
  if (last == "1") return file->file.name(file->name, true);
  keep(std::move(file));
  return {};
}

Result<void> copy_data_file(const data_folder::DataFolder& state, std::string_view window,
                            std::string_view from, std::string_view path,
                            const platform::CopyWatch& watch) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  auto holder = open_target(state, from, false);
  if (!holder) return failure(holder);
  const Target& source = holder.value().file;
  // Not blocking: a named pipe put there must not hold the copy before it is refused.
  auto opened_source =
      platform::open_at(holder.value().folder.get(), source.name,
                        platform::OpenFlags::kRead | platform::OpenFlags::kNonBlocking |
                            platform::OpenFlags::kNoFollow);
  if (!opened_source && platform::is_refused_link_number(opened_source.error)) {
    return refusal(fail(system_text(ELOOP)), source);
  }
  if (!opened_source) {
    return fail(std::string(kSourceUnreadableText) + system_text(opened_source.error));
  }
  auto opened = open_target(state, path, true);
  if (!opened) return failure(opened);
  auto& [file, folder] = opened.value();
  auto copied = platform::copy_file_into(opened_source.value.get(), folder.get(), file.name, watch);
  if (!copied) return import_failure(refusal(copied.error(), file));
  return {};
}

Result<void> remove_data_path(const data_folder::DataFolder& state, std::string_view window,
                              std::string_view path) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  auto opened = open_target(state, path, false);
  if (!opened) {
    // A folder on the way that does not exist holds nothing to remove.
    if (error_text(opened) == system_text(ENOENT)) return {};
    return failure(opened);
  }
  auto& [file, folder] = opened.value();
  return answered(remove_in(folder.get(), file.name), file);
}

Result<void> remove_data_file(const data_folder::DataFolder& state, std::string_view window,
                              std::string_view path, RemovesFolders folders) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  auto opened = open_target(state, path, false);
  if (!opened) {
    if (error_text(opened) == system_text(ENOENT)) return {};
    return failure(opened);
  }
  auto& [file, folder] = opened.value();
  const auto facts = platform::entry_facts(folder.get(), file.name, false);
  if (!facts) {
    if (facts.error == ENOENT) return {};
    return fail(system_text(facts.error));
  }
  const bool is_folder = facts.value.kind == platform::FileKind::kFolder;
  if (!is_folder && facts.value.kind != platform::FileKind::kRegular) {
    return fail(std::string(kNotPlainFileText) + std::string(path));
  }
  if (is_folder && folders == RemovesFolders::kNo) {
    return fail(std::string(kFolderKeptText) + std::string(path));
  }
  // The system removes a folder only when it is empty, whatever came into it since it was looked
  // at, and a file only as the entry itself.
  if (const int error = platform::remove_at(folder.get(), file.name, is_folder); error != 0) {
    if (error == ENOENT) return {};
    if (error == ENOTEMPTY || error == EEXIST) {
      return fail(std::string(kFolderNotEmptyText) + std::string(path));
    }
    return fail(system_text(error));
  }
  if (const int error = platform::sync_file(folder.get()); error != 0) {
    return fail(system_text(error));
  }
  return {};
}

namespace {

// Whether the entry `name` of the open folder is of the kind the move allows; a missing entry is
// the rename's to report.
Result<void> ensure_moves(int folder, const std::string& name, std::string_view from,
                          MovesEntry moves) {
  if (moves == MovesEntry::kAny) return {};
  const auto facts = platform::entry_facts(folder, name, false);
  if (!facts) return facts.error == ENOENT ? Result<void>{} : fail(system_text(facts.error));
  if (moves == MovesEntry::kFile && facts.value.kind != platform::FileKind::kRegular) {
    return fail(std::string(kNotFileMovedText) + std::string(from));
  }
  if (moves == MovesEntry::kFolder && facts.value.kind != platform::FileKind::kFolder) {
    return fail(std::string(kNotFolderMovedText) + std::string(from));
  }
  return {};
}

}  // namespace

Result<void> move_data_path(const data_folder::DataFolder& state, std::string_view window,
                            std::string_view from, std::string_view path, MovesEntry moves) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  auto source = open_target(state, from, false);
  if (!source) return failure(source);
  // Looked at before the rename, which cannot be told to refuse a kind: an entry swapped in
  // between would take a process of the user's own, which could as well move it itself.
  if (auto allowed =
          ensure_moves(source.value().folder.get(), source.value().file.name, from, moves);
      !allowed) {
    return allowed;
  }
  auto opened = open_target(state, path, true);
  if (!opened) return failure(opened);
  auto& [file, folder] = opened.value();
  const int error = platform::rename_new_at(source.value().folder.get(), source.value().file.name,
                                            folder.get(), file.name);
  if (error == EEXIST || error == ENOTEMPTY) {
    return fail(std::string(kPathTakenText) + std::string(path));
  }
  if (error != 0) return refusal(fail(system_text(error)), source.value().file);
  for (const int synced : {folder.get(), source.value().folder.get()}) {
    if (const int failed = platform::sync_file(synced); failed != 0) {
      return fail(system_text(failed));
    }
  }
  return {};
}

}  // namespace pellory::storage
