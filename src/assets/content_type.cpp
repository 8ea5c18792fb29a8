/*
 * Chooses the content type of a file from its first bytes and the ending of its path.
 * content_type_for is the entry point: it tries the ordered signature table through
 * sniff_content_type and falls back to the ending table when nothing matches or when the match is
 * a type that could run as a page. The helpers at the top compare bytes within bounds, so short
 * and empty inputs simply do not match. The returned views point at string literals and stay valid
 * for the whole run.
 */
#include "assets/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace pellory::assets {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The length is checked first, so a file shorter than the magic is no match instead of being read
// past its end. The magic's characters are made unsigned for the comparison because char may be
// signed, and 0xFF would then never equal the byte 255.
bool has_at(Bytes bytes, std::size_t offset, std::string_view magic) {
  if (bytes.size() < offset + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), bytes.begin() + offset,
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// A magic that contains zero bytes must be passed as a view with its length given, as the
// signature table does for "\0asm" with 4; a view made from the bare literal would end at the
// first zero and match too much.
bool starts_with(Bytes bytes, std::string_view magic) {
  return has_at(bytes, 0, magic);
}

// A bitmap starts "BM" and its four reserved header bytes are zero; text starting "BM" is not one.
bool is_bmp(Bytes b) {
  // The size test comes first and keeps the reads of bytes 6 to 9 in bounds; it also asks for the
  // full 14 bytes of a bitmap's file header.
  return b.size() >= 14 && starts_with(b, "BM") && b[6] == 0 && b[7] == 0 && b[8] == 0 && b[9] == 0;
}

// Either an ID3 tag comes first or the audio starts at once with a frame header, 0xFF and one of
// three second bytes. JPEG also starts with 0xFF, but its second byte, 0xD8, is not among them.
bool is_mp3(Bytes b) {
  return starts_with(b, "ID3") ||
         (b.size() >= 2 && b[0] == 0xFF && (b[1] == 0xFB || b[1] == 0xF3 || b[1] == 0xF2));
}

// ISO media files name their brand after "ftyp"; these brands are MPEG-4 video.
bool is_mp4(Bytes b) {
  static constexpr std::array<std::string_view, 28> kBrands{
      "avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "isom", "mmp4", "mp41",
      "mp42", "mp4v", "mp71", "MSNV", "NDAS", "NDSC", "NSDC", "NSDH", "NDSM", "NDSP",
      "NDSS", "NDXC", "NDXH", "NDXM", "NDXP", "NDXS", "F4V ", "F4P "};
  // Bytes 0 to 3 hold the box size and are not looked at, "ftyp" fills 4 to 7 and the brand 8 to
  // 11, so at least 12 bytes are needed. The brand is compared with case, which is why some are
  // listed in capitals.
  if (!has_at(b, 4, "ftyp") || b.size() < 12) return false;
  return std::ranges::any_of(kBrands, [&](std::string_view brand) { return has_at(b, 8, brand); });
}

// Only the file's bytes are folded to upper case, so `word` has to be given in capitals already.
// The bytes are unsigned, which keeps them in the range std::toupper accepts.
bool starts_with_ignoring_case(Bytes b, std::size_t at, std::string_view word) {
  if (b.size() < at + word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(b[at + i]) != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// An HTML document starts, after white space, with one of these tags followed by a space or ">".
bool is_html(Bytes b) {
  static constexpr std::array<std::string_view, 17> kStarts{"<!DOCTYPE HTML",
                                                            "<HTML",
                                                            "<HEAD",
                                                            "<SCRIPT",
                                                            "<IFRAME",
                                                            "<H1",
                                                            "<DIV",
                                                            "<FONT",
                                                            "<TABLE",
                                                            "<A",
                                                            "<STYLE",
                                                            "<TITLE",
                                                            "<B",
                                                            "<BODY",
                                                            "<BR",
                                                            "<P",
                                                            "<!--"};
  std::size_t at = 0;
  while (at < b.size() &&
         (b[at] == ' ' || b[at] == '\t' || b[at] == '\n' || b[at] == '\r' || b[at] == '\f')) {
    ++at;
  }
  for (std::string_view start : kStarts) {
    // A tag that fits only as a prefix must not end the search: <BODY> begins like "<B", but an O
    // follows, so the loop goes on until it reaches "<BODY" and finds the ">". A file that stops
    // right after the tag's name does not match.
    if (!starts_with_ignoring_case(b, at, start)) continue;
    const std::size_t next = at + start.size();
    if (next < b.size() && (b[next] == ' ' || b[next] == '>')) return true;
  }
  return false;
}

// A plain function pointer lets named functions and lambdas without captures share one constexpr
// table.
struct Signature {
  bool (*matches)(Bytes);
  std::string_view type;
};

// Checked in order; the first match wins.
constexpr std::array kSignatures{
    Signature{[](Bytes b) { return starts_with(b, "\x89PNG\r\n\x1a\n"); }, "image/png"},
    Signature{[](Bytes b) { return starts_with(b, "\xFF\xD8\xFF"); }, "image/jpeg"},
    Signature{[](Bytes b) { return starts_with(b, "GIF87a") || starts_with(b, "GIF89a"); },
              "image/gif"},
    Signature{[](Bytes b) { return starts_with(b, "RIFF") && has_at(b, 8, "WEBP"); }, "image/webp"},
    Signature{is_bmp, "image/bmp"},
    Signature{[](Bytes b) { return starts_with(b, std::string_view("\0\0\1\0", 4)); },
              "image/vnd.microsoft.icon"},
    Signature{is_mp4, "video/mp4"},
    Signature{[](Bytes b) { return starts_with(b, "\x1A\x45\xDF\xA3"); }, "video/webm"},
    Signature{is_mp3, "audio/mpeg"},
    Signature{[](Bytes b) { return starts_with(b, "OggS"); }, "audio/ogg"},
    Signature{[](Bytes b) { return starts_with(b, "RIFF") && has_at(b, 8, "WAVE"); }, "audio/wav"},
    Signature{[](Bytes b) { return starts_with(b, "wOFF"); }, "font/woff"},
    Signature{[](Bytes b) { return starts_with(b, "wOF2"); }, "font/woff2"},
    Signature{[](Bytes b) { return starts_with(b, std::string_view("\0\1\0\0\0", 5)); },
              "application/font-sfnt"},
    Signature{[](Bytes b) { return starts_with(b, std::string_view("OTTO\0", 5)); },
              "application/font-sfnt"},
    Signature{[](Bytes b) { return starts_with(b, std::string_view("\0asm", 4)); },
              "application/wasm"},
    Signature{[](Bytes b) { return starts_with(b, "%PDF-"); }, "application/pdf"},
    Signature{[](Bytes b) { return starts_with(b, "PK\x03\x04"); }, "application/zip"},
    Signature{is_html, "text/html"},
    Signature{[](Bytes b) { return starts_with(b, "<?xml"); }, "text/xml"},
    Signature{[](Bytes b) { return starts_with(b, "#!"); }, "text/x-shellscript"},
};

struct EndingType {
  std::string_view ending;
  std::string_view type;
};

// Endings are written without the dot and compared byte for byte. Images such as PNG have no entry
// because their bytes identify them; a .png file with unknown content ends up as plain data.
constexpr std::array kEndingTypes{
    EndingType{"js", "text/javascript"},
    EndingType{"mjs", "text/javascript"},
    EndingType{"css", "text/css"},
    EndingType{"less", "text/css"},
    EndingType{"sass", "text/css"},
    EndingType{"styl", "text/css"},
    EndingType{"csv", "text/csv"},
    EndingType{"ico", "image/vnd.microsoft.icon"},
    EndingType{"json", "application/json"},
    EndingType{"jsonld", "application/ld+json"},
    EndingType{"mp4", "video/mp4"},
    EndingType{"rtf", "application/rtf"},
    EndingType{"svg", "image/svg+xml"},
    EndingType{"txt", "text/plain"},
    EndingType{"bin", "application/octet-stream"},
    EndingType{"html", "text/html"},
    EndingType{"htm", "text/html"},
    EndingType{"wasm", "application/wasm"},
};

// Bytes of unknown kind: the web view keeps them as data and never shows them as a page.
constexpr std::string_view kOctetStream = "application/octet-stream";

// Types the web view would run as a document. Only a file named as a page is served as one, so
// a resource that happens to start like markup (a font, a character map) never becomes a page of
// our origin.
bool is_page_type(std::string_view type) {
  return type == "text/html" || type == "text/xml";
}

}  // namespace

// An empty file matches no signature and gives nothing.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes) {
  for (const Signature& signature : kSignatures) {
    if (signature.matches(bytes)) return signature.type;
  }
  return std::nullopt;
}

std::string_view content_type_by_ending(std::string_view path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: in /v1.2/readme the dot is at 3 and the slash
  // at 5, so the file has no ending.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return kOctetStream;
  }
  // Only what follows the last dot counts, so /app.min.js is looked up as js.
  const std::string_view ending = path.substr(dot + 1);
  for (const EndingType& entry : kEndingTypes) {
    if (entry.ending == ending) return entry.type;
  }
  return kOctetStream;
}

// Recognised bytes win over the ending: PNG data in /pic.bin is image/png. Page types are the
// exception and come only from the ending, so a .woff file that starts with <html> finds no entry
// and becomes plain data, while /index.html gets text/html from its name. Files named .svg are not
// sniffed at all.
std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> bytes) {
  if (!path.ends_with(".svg")) {
    if (auto sniffed = sniff_content_type(bytes);
        sniffed && *sniffed != "text/plain" && !is_page_type(*sniffed)) {
      return *sniffed;
    }
  }
  return content_type_by_ending(path);
}

}  // namespace pellory::assets
