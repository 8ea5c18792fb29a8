/*
 * Checks how a file's content type is chosen from its first bytes and its name. sniff_content_type
 * looks at bytes alone and may find nothing, content_type_by_ending looks at the name alone and
 * falls back to application/octet-stream, and content_type_for combines the two. The last test
 * fixes which of them wins when they disagree.
 */
#include "assets/content_type.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellory::assets {
namespace {

// Copies by the view's length, so NUL bytes inside a signature are kept.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

struct SniffCase {
  const char* name;
  std::string start;
  // Empty when the bytes fit no known format, which is a normal result and not an error.
  std::optional<std::string_view> expected;
};

TEST(SniffContentType, RecognisesFormatsByTheirFirstBytes) {
  using namespace std::string_literals;
  // The s suffix keeps a literal's full length; without it, one such as the icon's would end at
  // its first NUL and be empty. Several cases show that a short mark is not enough: RIFF is shared
  // by WebP and WAV, told apart by the four bytes at offset 8, and "BM" also begins ordinary
  // words. A tag name must end where it matches, so "<bodyguard>" is not taken for "<body". The
  // mp4 literal is split because the f of "ftyp" would be read as a hex digit.
  const std::vector<SniffCase> cases{
      {"png", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"gif", "GIF89a..", "image/gif"},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"bmp", "BM\x36\0\0\0\0\0\0\0\x36\0\0\0"s, "image/bmp"},
      {"text starting BM", "BMW drivers and their cars", std::nullopt},
      {"ico", "\0\0\1\0\1\0"s, "image/vnd.microsoft.icon"},
      {"mp4",
       "\0\0\0\x18"
       "ftypmp42\0\0\0\0"s,
       "video/mp4"},
      {"webm", "\x1A\x45\xDF\xA3....", "video/webm"},
      {"mp3 with tag", "ID3\x04", "audio/mpeg"},
      {"mp3 frame", "\xFF\xFB\x90\x00"s, "audio/mpeg"},
      {"ogg", "OggS\0\x02"s, "audio/ogg"},
      {"wav", "RIFF\x24\0\0\0WAVEfmt "s, "audio/wav"},
      {"woff", "wOFF\0\1\0\0"s, "font/woff"},
      {"woff2", "wOF2\0\1\0\0"s, "font/woff2"},
      {"truetype", "\0\1\0\0\0\x10"s, "application/font-sfnt"},
      {"opentype", "OTTO\0\x0B"s, "application/font-sfnt"},
      {"wasm", "\0asm\1\0\0\0"s, "application/wasm"},
      {"pdf", "%PDF-1.7", "application/pdf"},
      {"zip", "PK\x03\x04\x14\0"s, "application/zip"},
      {"html doctype", "<!doctype html>\n<html>", "text/html"},
      {"html after white space", "\n\t <HTML lang=en>", "text/html"},
      {"html comment", "<!-- note -->", "text/html"},
      {"tag name only as a prefix", "<bodyguard>", std::nullopt},
      {"xml", "<?xml version=\"1.0\"?>", "text/xml"},
      {"shell script", "#!/bin/sh\necho", "text/x-shellscript"},
      {"javascript", "export const a = 1;", std::nullopt},
      {"css", ":root{--ground:#fff}", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sniff_content_type(bytes(c.start)), c.expected) << c.name;
}

TEST(ContentTypeByEnding, UsesTheLastDotSeparatedPart) {
  // Only what follows the last dot counts: "pdf.worker.min.mjs" gives "mjs". In "folder.d/file"
  // that part is "d/file", which matches nothing, so a dot in a folder's name cannot lend a type
  // to a file without an ending. Endings match in lower case only, so "upper.JS" is data.
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"assets/index-D5AE.js", "text/javascript"},
      {"pdfjs/build/pdf.worker.min.mjs", "text/javascript"},
      {"assets/index.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"data.csv", "text/csv"},
      {"favicon.ico", "image/vnd.microsoft.icon"},
      {"manifest.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"clip.mp4", "video/mp4"},
      {"doc.rtf", "application/rtf"},
      {"pointers/hand.svg", "image/svg+xml"},
      {"licences/notes.txt", "text/plain"},
      {"data.bin", "application/octet-stream"},
      {"index.html", "text/html"},
      {"page.htm", "text/html"},
      {"pdfjs/wasm/openjpeg.wasm", "application/wasm"},
      // Anything else is data, never a page.
      {"pdfjs/cmaps/LICENSE", "application/octet-stream"},
      {"pdfjs/cmaps/Adobe-Japan1-UCS2.bcmap", "application/octet-stream"},
      {"pdfjs/standard_fonts/FoxitFixed.pfb", "application/octet-stream"},
      {"fonts/font.woff2", "application/octet-stream"},
      {"folder.d/file", "application/octet-stream"},
      {"upper.JS", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases)
    EXPECT_EQ(content_type_by_ending(path), type) << path;
}

TEST(ContentTypeFor, SvgByNameOtherwiseSnifferThenEnding) {
  // Content that holds NUL bytes is given as a view with its length, as in the 5 bytes of the font
  // case, since a view made from a plain literal stops at the first NUL.
  struct Case {
    const char* name;
    std::string_view path;
    std::string_view content;
    std::string_view expected;
  };
  // A name ending in .svg decides before any bytes are read. Otherwise a font or wasm signature
  // beats the ending: "fonts/a.txt" starting 00 01 00 00 00 is a font, not text/plain. Bytes that
  // look like HTML or XML do not decide: the ending does, so "nope.js" stays a script and
  // "x.bcmap" stays data. A file is thus called a page here only when its name says so.
  const std::vector<Case> cases{
      {"svg starting with xml is still svg", "pointers/hand.svg", "<?xml version=\"1.0\"?><svg/>",
       "image/svg+xml"},
      {"svg holding an html page is svg", "assets/nope.svg", "<!doctype html><html>",
       "image/svg+xml"},
      {"a script that starts like a page stays a script", "assets/nope.js", "<!doctype html>\n",
       "text/javascript"},
      {"markup under an unknown name is data", "pdfjs/cmaps/x.bcmap", "<html><script>",
       "application/octet-stream"},
      {"xml under an unknown name is data", "pdfjs/iccs/x", "<?xml version=\"1.0\"?>",
       "application/octet-stream"},
      {"a page by its name", "index.html", "<!doctype html>", "text/html"},
      {"a script by its ending", "assets/app.js", "import a from './b.js';", "text/javascript"},
      {"a font by its bytes despite its ending", "fonts/a.txt", std::string_view("\0\1\0\0\0", 5),
       "application/font-sfnt"},
      {"licence text without a dot", "pdfjs/cmaps/LICENSE", "Copyright 1990",
       "application/octet-stream"},
      {"wasm by its bytes", "pdfjs/wasm/openjpeg.wasm", std::string_view("\0asm\1\0\0\0", 8),
       "application/wasm"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(content_type_for(c.path, bytes(c.content)), c.expected) << c.name;
}

}  // namespace
}  // namespace pellory::assets
