#pragma once
// Strict base64 decoding: standard alphabet (A-Z a-z 0-9 + /), canonical '=' padding required, no
// blanks or line breaks, and the unused low bits of the last symbol must be zero. Its failure texts
// reach the UI unchanged:
//   "Invalid symbol {byte}, offset {index}."      a byte outside the alphabet, or misplaced '='
//   "Invalid input length: {count}"               the symbols cannot form whole bytes
//   "Invalid last symbol {byte}, offset {index}." the last symbol carries non-zero unused bits
//   "Invalid padding"                             padding missing or not canonical
// {byte} is the byte's value in decimal, {index} its position counted from 0.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pemola::common {

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

} // namespace pemola::common
