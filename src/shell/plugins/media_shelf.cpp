/*
 * Keeps open media files under random tokens and answers HTTP requests for them. put and put_open
 * check a file, settle its content type and shelve the descriptor; answer looks the token up and
 * works out status, headers and the span to send, leaving the reading to whoever holds the answer;
 * take removes a file. files_ and order_ describe the same set and change together under mutex_,
 * with order_ numbering the tokens from oldest to newest.
 */
#include "shell/plugins/media_shelf.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/linux/file_calls.hpp"
#include "shell/plugins/byte_range.hpp"

namespace pellory::shell::plugins {

namespace {

// Bytes read from the start of a file to tell its type when its name does not.
constexpr std::size_t kSniffBytes = 512;

std::string random_token() {
  std::array<unsigned char, kMediaTokenBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // Each byte becomes two hex digits, and sodium_bin2hex also writes a terminating zero, hence the
  // extra place.
  std::string token(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(token.data(), token.size(), bytes.data(), bytes.size());
  token.pop_back();  // the terminating zero
  return token;
}

MediaAnswer refusal(int status) {
  MediaAnswer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Content-Length", "0"}};
  return answer;
}

}  // namespace

Result<std::string> MediaShelf::put(const ReadScope& scope, std::string_view path) {
  auto fd = open_confined(scope, path, OpenAs::kFile);
  if (!fd) return fd.error();
  return put_open(std::move(fd).value(), path);
}

Result<std::string> MediaShelf::put_open(UniqueFd fd, std::string_view name) {
  // Must come before random_token. Repeated calls are fine: sodium_init returns 1 when it has
  // already run, and only a negative result is a failure.
  if (sodium_init() < 0) return fail("the random source could not start");
  const auto facts = platform::file_facts(fd.get());
  if (!facts) return fail(os_error_text(facts.error));
  if (facts.value.kind != platform::FileKind::kRegular) return fail(std::string(kNotAFileText));

  auto file = std::make_shared<ShelvedMedia>();
  file->size = static_cast<std::uint64_t>(facts.value.size);
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(file->size, kSniffBytes));
  const long got = read_piece(fd.get(), 0, head.data(), head.size());
  // A failed read is not fatal: the head becomes empty and the type is chosen with the name alone
  // to go by.
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  file->content_type = std::string(local_content_type(name, head));
  file->fd = std::move(fd);

  const std::string token = random_token();
  std::lock_guard lock(mutex_);
  // Makes room by dropping the oldest file first. All file access happened before the lock, so
  // slow storage does not hold up other requests.
  while (files_.size() >= kMaxShelvedMedia && !order_.empty()) {
    files_.erase(order_.begin()->second);
    order_.erase(order_.begin());
  }
  files_.emplace(token, std::move(file));
  order_.emplace(next_++, token);
  return "/" + token;
}

void MediaShelf::take(std::string_view address_path) {
  if (!address_path.starts_with('/')) return;
  const std::string token(address_path.substr(1));
  std::lock_guard lock(mutex_);
  if (files_.erase(token) == 0) return;
  // order_ is keyed by number, so the token has to be searched for. An entry left behind would
  // later be evicted in place of a file that is really on the shelf.
  std::erase_if(order_, [&token](const auto& entry) { return entry.second == token; });
}

std::size_t MediaShelf::size() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

MediaAnswer MediaShelf::answer(const MediaRequest& request, std::string_view authority) const {
  // A name rebound to 127.0.0.1 by a page elsewhere arrives with that name as its host.
  if (!request.host || *request.host != authority) return refusal(403);
  if (request.method != "GET") return refusal(405);
  std::shared_ptr<const ShelvedMedia> file;
  if (request.path.starts_with('/')) {
    // The lock covers only the lookup. The shared pointer taken here keeps the file open for this
    // answer even if take or an eviction removes it meanwhile.
    std::lock_guard lock(mutex_);
    if (auto found = files_.find(request.path.substr(1)); found != files_.end()) {
      file = found->second;
    }
  }
  if (!file) return refusal(404);

  const ByteRange asked = parse_byte_range(request.range, file->size);
  if (asked.kind == ByteRange::Kind::kUnsatisfiable) {
    MediaAnswer answer = refusal(416);
    answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(file->size));
    return answer;
  }
  MediaAnswer answer;
  answer.headers = {{"Content-Type", file->content_type},
                    {"Accept-Ranges", "bytes"},
                    {"Cache-Control", "no-store"}};
  answer.file = file;
  if (asked.kind == ByteRange::Kind::kWhole) {
    answer.status = 200;
    answer.length = file->size;
  } else {
    answer.status = 206;
    answer.offset = asked.first;
    // Both ends of a range are inclusive: bytes 500 to 999 of a 1000-byte file give offset 500,
    // length 500 and "bytes 500-999/1000".
    answer.length = asked.last - asked.first + 1;
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(asked.first) + "-" +
                                                     std::to_string(asked.last) + "/" +
                                                     std::to_string(file->size));
  }
  answer.headers.emplace_back("Content-Length", std::to_string(answer.length));
  return answer;
}

}  // namespace pellory::shell::plugins
