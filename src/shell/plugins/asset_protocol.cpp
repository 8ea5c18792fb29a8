/*
 * Turns an asset address into an answer: the path is decoded, opened within the read scope, given
 * a content type and matched against the Range header. Failures carry a short text body, while
 * files are handed over as an open descriptor with an offset and a length, to be read piece by
 * piece with read_piece. answer_asset does not look at who asks, so requester_allowed has to be
 * consulted before it, with refused_answer as the reply when it says no.
 */
#include "shell/plugins/asset_protocol.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include "assets/content_type.hpp"
#include "lib/percent_decode.hpp"
#include "platform/linux/file_calls.hpp"
#include "shell/plugins/byte_range.hpp"

namespace pellory::shell::plugins {

namespace {

// Bytes read from the start of a file whose name says nothing of its type.
constexpr std::size_t kSniffBytes = 512;

constexpr std::string_view kOctetStream = "application/octet-stream";

// Headers our pages may read from a fetched answer besides the always visible ones.
constexpr std::string_view kExposedHeaders = "Content-Range, Content-Length, Accept-Ranges";

// `ending` is written in lower case and without its dot, because local_content_type lowers a
// name's ending and then compares it exactly.
struct EndingType {
  std::string_view ending;
  std::string_view type;
};

// The kinds of files a data folder holds: notes, captured pages, covers, media and documents.
constexpr std::array kLocalTypes{
    EndingType{"html", "text/html"},        EndingType{"htm", "text/html"},
    EndingType{"txt", "text/plain"},        EndingType{"md", "text/markdown"},
    EndingType{"json", "application/json"}, EndingType{"css", "text/css"},
    EndingType{"js", "text/javascript"},    EndingType{"svg", "image/svg+xml"},
    EndingType{"png", "image/png"},         EndingType{"jpg", "image/jpeg"},
    EndingType{"jpeg", "image/jpeg"},       EndingType{"gif", "image/gif"},
    EndingType{"webp", "image/webp"},       EndingType{"avif", "image/avif"},
    EndingType{"bmp", "image/bmp"},         EndingType{"ico", "image/vnd.microsoft.icon"},
    EndingType{"mp4", "video/mp4"},         EndingType{"m4v", "video/mp4"},
    EndingType{"mov", "video/quicktime"},   EndingType{"webm", "video/webm"},
    EndingType{"mkv", "video/x-matroska"},  EndingType{"ogv", "video/ogg"},
    EndingType{"mp3", "audio/mpeg"},        EndingType{"m4a", "audio/mp4"},
    EndingType{"aac", "audio/aac"},         EndingType{"ogg", "audio/ogg"},
    EndingType{"oga", "audio/ogg"},         EndingType{"opus", "audio/ogg"},
    EndingType{"wav", "audio/wav"},         EndingType{"flac", "audio/flac"},
    EndingType{"pdf", "application/pdf"},   EndingType{"epub", "application/epub+zip"},
    EndingType{"woff2", "font/woff2"},      EndingType{"woff", "font/woff"},
};

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 names pass through
// untouched.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The length is taken from the copied body, so the header cannot disagree with it. The allowed
// origin is named on errors too, so that a page's fetch can read their status and text.
AssetAnswer text_answer(int status, std::string_view text, std::string_view page_origin) {
  AssetAnswer answer;
  answer.status = status;
  answer.body.assign(text.begin(), text.end());
  answer.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                    {"Content-Length", std::to_string(answer.body.size())},
                    {"Access-Control-Allow-Origin", std::string(page_origin)}};
  return answer;
}

// Errors arrive as text only, so the status is found by comparing messages. The forbidden prefix
// is tested first because the page's own path follows it and could contain "(os error" itself. A
// system error not named here, such as EMFILE, gives 500.
int status_for(const std::string& error) {
  if (error.starts_with(kForbiddenPathText)) return 403;
  if (error == os_error_text(ENOENT) || error == os_error_text(ENOTDIR)) return 404;
  if (error == os_error_text(EISDIR) || error == kNotAFileText) return 404;  // nothing to serve
  if (error == os_error_text(EACCES)) return 403;
  if (error.find("(os error") == std::string::npos) return 400;  // the path itself was refused
  return 500;
}

// Loops because one read may return fewer bytes than asked. The result is shorter than `length`
// when the file ends early, and a failure drops what was read so far. The whole length is
// allocated up front, so callers should ask for small pieces only.
Result<std::vector<std::uint8_t>> read_at(int fd, std::uint64_t offset, std::uint64_t length) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto got =
        platform::read_some_at(fd, bytes.data() + done, bytes.size() - done, offset + done);
    if (!got) return fail(os_error_text(got.error));
    if (got.value == 0) break;  // the file shrank since it was measured
    done += got.value;
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

std::optional<std::string> asset_path(std::string_view uri) {
  if (!uri.starts_with(kAssetOrigin)) return std::nullopt;
  std::string_view rest = uri.substr(kAssetOrigin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;  // another host, such as "asset://localhost.example"
  }
  // The cut comes before the decoding, so an escaped "?" or "#" stays part of the file's name:
  // "/a%3Fb?x=1" gives "/a?b".
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path = percent_decode_bytes(rest);
  // "asset://localhost/%2Fhome%2Fa" names "/home/a" just as "asset://localhost/home/a" does.
  if (path.starts_with("//")) path.erase(0, 1);
  if (path.empty()) path = "/";
  return path;
}

// The dot is looked for in the last segment only, so "/a.html/notes" has no ending and is judged
// by its bytes. So is a name with an ending outside the table, such as "a.tar.gz", which is looked
// up as "gz".
std::string_view local_content_type(std::string_view path, std::span<const std::uint8_t> head) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
    const std::string ending = lower(name.substr(dot + 1));
    for (const auto& entry : kLocalTypes) {
      if (entry.ending == ending) return entry.type;
    }
  }
  if (auto sniffed = assets::sniff_content_type(head)) return *sniffed;
  return kOctetStream;
}

AssetAnswer answer_asset(const ReadScope& scope, std::string_view uri,
                         std::optional<std::string_view> range, std::string_view page_origin) {
  const auto path = asset_path(uri);
  if (!path) return text_answer(400, "not an asset address", page_origin);
  // The path is opened once, and the size, the first bytes and the stream all come from this
  // descriptor. A file renamed into its place meanwhile cannot mix into the answer.
  auto fd = open_confined(scope, *path, OpenAs::kFile);
  if (!fd) return text_answer(status_for(fd.error().message), fd.error().message, page_origin);
  const auto facts = platform::file_facts(fd.value().get());
  if (!facts) return text_answer(500, os_error_text(facts.error), page_origin);
  if (facts.value.kind != platform::FileKind::kRegular) {
    return text_answer(404, os_error_text(EISDIR), page_origin);
  }
  const auto size = static_cast<std::uint64_t>(facts.value.size);

  // Capped at the file's size, so an empty file gives an empty head rather than an error.
  auto head = read_at(fd.value().get(), 0, std::min<std::uint64_t>(size, kSniffBytes));
  if (!head) return text_answer(500, head.error().message, page_origin);
  const std::string type(local_content_type(*path, head.value()));

  const ByteRange asked = parse_byte_range(range, size);
  if (asked.kind == ByteRange::Kind::kUnsatisfiable) {
    AssetAnswer answer = text_answer(416, "the range lies beyond the file", page_origin);
    answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return answer;
  }

  AssetAnswer answer;
  answer.headers = {{"Content-Type", type},
                    {"Accept-Ranges", "bytes"},
                    {"Access-Control-Allow-Origin", std::string(page_origin)},
                    {"Access-Control-Expose-Headers", std::string(kExposedHeaders)}};
  // The answer now owns the descriptor, so the file stays open for as long as the answer holds it.
  // `fd` must not be used below.
  answer.stream = std::move(fd.value());
  if (asked.kind == ByteRange::Kind::kWhole) {
    answer.stream_length = size;
    answer.headers.emplace_back("Content-Length", std::to_string(size));
    return answer;
  }
  // The whole part asked: a reader takes a shorter answer's length for the rest of the file.
  answer.status = 206;
  answer.stream_offset = asked.first;
  // `last` is inclusive, hence the 1 added: "bytes=200-499" of a 1000-byte file gives offset 200,
  // length 300 and "bytes 200-499/1000".
  answer.stream_length = asked.last - asked.first + 1;
  answer.headers.emplace_back("Content-Length", std::to_string(answer.stream_length));
  answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(asked.first) + "-" +
                                                   std::to_string(asked.last) + "/" +
                                                   std::to_string(size));
  return answer;
}

// The page address is required, while Origin and Referer are checked only when the request has
// them. Origin is compared whole because that header carries no path; a "null" origin therefore
// fails.
bool requester_allowed(const AssetRequester& requester, std::string_view page_origin) {
  // The character after the origin must be "/" or the end, otherwise a longer host that merely
  // begins with the same text would match.
  const auto of_origin = [page_origin](std::string_view address) {
    return address.starts_with(page_origin) &&
           (address.size() == page_origin.size() || address[page_origin.size()] == '/');
  };
  if (!requester.page || !of_origin(*requester.page)) return false;
  if (requester.origin && *requester.origin != page_origin) return false;
  if (requester.referer && !of_origin(*requester.referer)) return false;
  return true;
}

AssetAnswer refused_answer(std::string_view page_origin) {
  return text_answer(403, "only the application's pages read local files", page_origin);
}

// Count and error share one signed result. A count below the one asked does not mean the end of
// the file; only 0 does.
long read_piece(int fd, std::uint64_t offset, void* buffer, std::size_t count) {
  const auto got = platform::read_some_at(fd, buffer, count, offset);
  return got ? static_cast<long>(got.value) : -got.error;
}

// The default covers 500, the one other status answer_asset gives.
std::string_view asset_reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "Internal Server Error";
  }
}

}  // namespace pellory::shell::plugins
