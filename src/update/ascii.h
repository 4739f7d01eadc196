#pragma once
// Character classes of the ASCII texts the updater reads (versions, dates, URLs), free of the locale.

namespace pemola::update {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace pemola::update
