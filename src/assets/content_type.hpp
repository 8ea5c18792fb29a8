#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pellory::assets {

// The content type the file's first bytes show, or nothing when they show none.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

// The content type by the last dot-separated part of a path; "text/html" when none matches.
std::string_view content_type_by_ending(std::string_view path);

// The content type of a served file: the path decides for ".svg", otherwise the sniffer when it
// recognises the bytes, otherwise the ending.
std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace pellory::assets
