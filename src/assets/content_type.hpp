#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pellory::assets {

// The content type the file's first bytes show, or nothing when they show none.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

// The content type by the ending of a path's file name (after its last dot);
// "application/octet-stream" when there is none or it is not known.
std::string_view content_type_by_ending(std::string_view path);

// The content type of a served file: the path decides for ".svg", otherwise the sniffer when it
// recognises the bytes as something other than a page, otherwise the ending. A page (HTML or
// XML) is only ever recognised by its name.
std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace pellory::assets
