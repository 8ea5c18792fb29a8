/*
 * Answers a page's file reads as JSON. Each command takes its arguments from the call, opens the
 * path through open_confined and from then on works on the descriptor, so the checks and the
 * reading concern the same open file. Contents pass through read_all or read_head, which hold them
 * to a limit, and leave as base64 or through lossy_utf8. The batch commands hand one byte budget
 * by reference from file to file, so the order of the files decides which still fit, and a file
 * that fails becomes an error entry instead of failing the call.
 */
#include "shell/plugins/fs_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "lib/base64.hpp"
#include "lib/file_write.hpp"
#include "platform/linux/file_calls.hpp"
#include "shell/args.hpp"
#include "shell/plugins/confined_file.hpp"

namespace pellory::shell::plugins {

using nlohmann::json;

namespace {

// A folder's entry is read without waiting on a named pipe, and a link is not followed here.
constexpr platform::OpenFlags kEntryFlags =
    platform::OpenFlags::kRead | platform::OpenFlags::kNonBlocking | platform::OpenFlags::kNoFollow;

Result<UniqueFd> open_argument(const ReadScope& scope, const Call& call, OpenAs kind) {
  auto path = string_arg(call, "path");
  if (!path) return path.error();
  return open_confined(scope, path.value(), kind);
}

json entry_kind(const platform::FileFacts& facts, bool is_link) {
  return {{"isFile", facts.kind == platform::FileKind::kRegular},
          {"isDirectory", facts.kind == platform::FileKind::kFolder},
          {"isSymlink", is_link}};
}

// One entry of a listing; a link is reported as a link, with the kind of what it points to.
json dir_entry(int dir_fd, const std::string& name) {
  // The first lookup describes the entry itself; only a link needs the second, which follows it to
  // the target.
  const auto own = platform::entry_facts(dir_fd, name, false);
  const bool is_link = own && own.value.kind == platform::FileKind::kLink;
  const auto target = is_link ? platform::entry_facts(dir_fd, name, true) : own;
  // An entry that vanished after the listing, or a link whose target is missing, still gets its
  // row, with both kinds false. A dangling link keeps isSymlink true.
  json entry = target ? entry_kind(target.value, is_link)
                      : json{{"isFile", false}, {"isDirectory", false}, {"isSymlink", is_link}};
  // The lookups above need the raw bytes of the name. Only the answer takes the replaced form,
  // because nlohmann's dump throws on invalid UTF-8 by default.
  entry["name"] = lossy_utf8(name);
  return entry;
}

// One answer of a batch read; what is read is taken from the batch's byte budget.
json read_text_in_batch(const ReadScope& scope, const json& path, std::uint64_t& budget) {
  // The type is tested first: get_ref throws when the value is not a string.
  if (!path.is_string() || path.get_ref<const std::string&>().size() > kPathArgMaxBytes) {
    return {{"error", std::string(kBatchPathText) + std::to_string(kPathArgMaxBytes) + " bytes"}};
  }
  auto fd = open_confined(scope, path.get_ref<const std::string&>(), OpenAs::kFile);
  if (!fd) return {{"error", fd.error().message}};
  // What is left of the budget is this file's limit. With 10 bytes left, a file of 12 is refused
  // and takes nothing, so a later file of 8 is still read and leaves 2.
  auto bytes = read_all(fd.value().get(), budget);
  if (!bytes) return {{"error", bytes.error().message}};
  // Cannot wrap below zero, since read_all returns at most `budget` bytes.
  budget -= bytes.value().size();
  return {{"text", lossy_utf8(bytes.value())}};
}

// Opens an entry of an open folder that was confined. A plain entry of it lies inside the scope;
// a link may lead anywhere, so it is opened by its path and confined like any page path.
Result<UniqueFd> open_entry(const ReadScope& scope, int dir_fd, std::string_view folder,
                            const std::string& name) {
  auto fd = platform::open_at(dir_fd, name, kEntryFlags);
  // With kNoFollow, Linux reports an entry that is itself a link as ELOOP; other errors go back as
  // they are.
  if (!fd && fd.error == ELOOP) {
    return open_confined(scope, std::string(folder) + "/" + name, OpenAs::kFile);
  }
  if (!fd) return fail(os_error_text(fd.error));
  // The direct open accepts whatever the name stands for, so a folder or a pipe is turned away
  // here, before any read.
  if (auto regular = check_regular_file(fd.value.get()); !regular) return regular.error();
  return std::move(fd.value);
}

json read_entry(const ReadScope& scope, int dir_fd, std::string_view folder,
                const std::string& name, std::uint64_t& budget) {
  // The name is set before the open, so a failed entry still tells which file it was.
  json answer{{"name", lossy_utf8(name)}};
  auto fd = open_entry(scope, dir_fd, folder, name);
  if (!fd) {
    answer["error"] = fd.error().message;
    return answer;
  }
  auto bytes = read_all(fd.value().get(), budget);
  if (!bytes) {
    answer["error"] = bytes.error().message;
    return answer;
  }
  budget -= bytes.value().size();
  answer["text"] = lossy_utf8(bytes.value());
  return answer;
}

}  // namespace

// The recorded size serves to refuse early and to reserve memory; the loop itself runs to the end
// of the file. A file that shrank, or one that reports size 0 as many under /proc do, is therefore
// still read correctly.
Result<std::string> read_all(int fd, std::uint64_t limit) {
  const auto facts = platform::file_facts(fd);
  if (!facts) return fail(os_error_text(facts.error));
  // Comes before the size test, so a folder is reported as one and not as a file too large.
  if (facts.value.kind == platform::FileKind::kFolder) return fail(os_error_text(EISDIR));
  if (facts.value.size > limit) {
    return fail(std::string(kTooLargeText) + std::to_string(facts.value.size) + " bytes");
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(facts.value.size));
  char buffer[64 * 1024];
  for (;;) {
    const auto got = platform::read_some(fd, buffer, sizeof buffer);
    if (!got) return fail(os_error_text(got.error));
    if (got.value == 0) return bytes;
    // A file that grows while it is read is still held to the limit.
    if (bytes.size() + got.value > limit) {
      return fail(std::string(kTooLargeText) + "more than " + std::to_string(limit) + " bytes");
    }
    bytes.append(buffer, got.value);
  }
}

// A file longer than `limit` is no error here, unlike in read_all: reading just stops at the
// limit.
Result<std::string> read_head(int fd, std::uint64_t limit) {
  const auto facts = platform::file_facts(fd);
  if (!facts) return fail(os_error_text(facts.error));
  if (facts.value.kind == platform::FileKind::kFolder) return fail(os_error_text(EISDIR));
  std::string bytes;
  // The smaller of the two keeps a huge file from reserving its whole size, and a large limit from
  // reserving memory a small file does not need.
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(facts.value.size, limit)));
  char buffer[64 * 1024];
  while (bytes.size() < limit) {
    // Never asks for more than is left: with a limit of 100000, a full first read takes 65536
    // bytes and the next asks for 34464.
    const auto wanted = std::min<std::uint64_t>(sizeof buffer, limit - bytes.size());
    const auto got = platform::read_some(fd, buffer, static_cast<std::size_t>(wanted));
    if (!got) return fail(os_error_text(got.error));
    if (got.value == 0) break;
    bytes.append(buffer, got.value);
  }
  return bytes;
}

// Only the tail is examined. For 61 E2 82, the last byte is a continuation and E2 stands 2 from
// the end but needs 3, so the result is 1. With AC added, E2 stands 3 from the end, the character
// is complete and all 4 bytes are kept.
std::size_t whole_characters_length(std::string_view bytes) {
  // A character is at most four bytes: look back over at most three for its lead byte.
  constexpr std::size_t kMaxCharacterBytes = 4;
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back < kMaxCharacterBytes && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead lies further back
    const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return needed > back ? size - back : size;
  }
  // Reached for empty input and when only continuation bytes were seen. Three of them may end a
  // complete four-byte character, so nothing is cut.
  return size;
}

Result<json> fs_exists(const ReadScope& scope, const Call& call) {
  auto fd = open_argument(scope, call, OpenAs::kAny);
  if (fd) return json(true);
  const std::string& text = fd.error().message;
  // Only absence is an answer; a refusal or another failure stays a failure.
  if (text == os_error_text(ENOENT) || text == os_error_text(ENOTDIR)) return json(false);
  return fd.error();
}

Result<json> fs_stat(const ReadScope& scope, const Call& call) {
  auto fd = open_argument(scope, call, OpenAs::kAny);
  if (!fd) return fd.error();
  const auto facts = platform::file_facts(fd.value().get());
  if (!facts) return fail(os_error_text(facts.error));
  // The open followed any link, so these facts are the target's and isSymlink is always false
  // here.
  json answer = entry_kind(facts.value, false);
  answer["size"] = static_cast<std::uint64_t>(facts.value.size);
  answer["mtime"] = facts.value.modified_ms;
  return answer;
}

Result<json> fs_read_file(const ReadScope& scope, const Call& call) {
  auto fd = open_argument(scope, call, OpenAs::kFile);
  if (!fd) return fd.error();
  auto bytes = read_all(fd.value().get(), kMaxReadFileBytes);
  if (!bytes) return bytes.error();
  const auto& raw = bytes.value();
  // The limit was applied to the raw bytes; base64 adds a third, so a file of 256 MiB becomes
  // about 341 MiB of text.
  return json(base64_encode({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}));
}

Result<json> fs_read_text_file(const ReadScope& scope, const Call& call) {
  auto path = string_arg(call, "path");
  if (!path) return path.error();
  return read_text_file_within(scope, path.value(), kMaxReadFileBytes);
}

Result<json> read_text_file_within(const ReadScope& scope, std::string_view path,
                                   std::uint64_t limit) {
  auto fd = open_confined(scope, path, OpenAs::kFile);
  if (!fd) return fd.error();
  auto bytes = read_all(fd.value().get(), limit);
  if (!bytes) return bytes.error();
  return json(lossy_utf8(bytes.value()));
}

Result<json> fs_read_text_head(const ReadScope& scope, const Call& call) {
  auto limit = unsigned_arg(call, "maxBytes");
  if (!limit) return limit.error();
  auto fd = open_argument(scope, call, OpenAs::kFile);
  if (!fd) return fd.error();
  // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
  const std::uint64_t wanted = std::min(limit.value(), kMaxReadFileBytes);
  // The sum cannot overflow, because `wanted` was capped at kMaxReadFileBytes; a larger maxBytes
  // is lowered without an error.
  auto bytes = read_head(fd.value().get(), wanted + 1);
  if (!bytes) return bytes.error();
  std::string& head = bytes.value();
  const bool whole = head.size() <= wanted;
  // For a file "abc€" of 6 bytes and maxBytes 4, five bytes are read, the first four end inside
  // the euro sign, and "abc" is answered with `whole` false. A file that fits is not cut, even if
  // its own last character is broken.
  if (!whole) head.resize(whole_characters_length(std::string_view(head).substr(0, wanted)));
  return json{{"text", lossy_utf8(head)}, {"whole", whole}};
}

// `budget` is this call's own copy, counted down by each path in turn.
json read_text_files(const ReadScope& scope, const json& paths, std::uint64_t budget) {
  json answers = json::array();
  for (const json& path : paths)
    answers.push_back(read_text_in_batch(scope, path, budget));
  return answers;
}

Result<json> fs_read_text_files(const ReadScope& scope, const Call& call) {
  const json paths = any_arg(call, "paths");
  if (!paths.is_array()) return fail(ill_typed_argument_text(call.command, "paths", "an array"));
  // The count is checked before any file is opened, so a batch over the limit fails as a whole.
  if (paths.size() > kMaxBatchReadPaths) {
    return fail(std::string(kTooManyPathsText) + std::to_string(kMaxBatchReadPaths));
  }
  return read_text_files(scope, paths, kMaxBatchReadBytes);
}

Result<json> fs_read_dir(const ReadScope& scope, const Call& call) {
  auto fd = open_argument(scope, call, OpenAs::kFolder);
  if (!fd) return fd.error();
  const auto names = platform::folder_names(fd.value().get());
  if (!names) return fail(os_error_text(names.error));
  json entries = json::array();
  for (const std::string& name : names.value)
    entries.push_back(dir_entry(fd.value().get(), name));
  return entries;
}

Result<json> read_folder_texts(const ReadScope& scope, std::string_view folder,
                               std::string_view suffix, std::uint64_t budget) {
  auto fd = open_confined(scope, folder, OpenAs::kFolder);
  if (!fd) return fd.error();
  const auto listed = platform::folder_names(fd.value().get());
  if (!listed) return fail(os_error_text(listed.error));
  std::vector<std::string> names;
  for (const std::string& name : listed.value) {
    // An entry that matches but is not a regular file, such as a subfolder, stays in the list and
    // answers with an error.
    if (std::string_view(name).ends_with(suffix)) names.push_back(name);
  }
  // A folder lists its entries in no fixed order. Sorting also settles who gets the budget: the
  // earliest names are read first, and the same folder gives the same answer each time.
  std::sort(names.begin(), names.end());
  json answers = json::array();
  for (const std::string& name : names)
    answers.push_back(read_entry(scope, fd.value().get(), folder, name, budget));
  return answers;
}

Result<json> fs_read_folder_texts(const ReadScope& scope, const Call& call) {
  auto folder = string_arg(call, "path");
  if (!folder) return folder.error();
  auto suffix = string_arg(call, "suffix");
  if (!suffix) return suffix.error();
  return read_folder_texts(scope, folder.value(), suffix.value(), kMaxBatchReadBytes);
}

}  // namespace pellory::shell::plugins
