#pragma once
// The feed log: feed.log beside settings.json, one line per event in the life of the live feeds and
// the TWS connection, "YYYY-mm-dd HH:MM:SS message\n" in local time, for the user to read. Nothing
// in the application reads it back.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pemola::broker {

// Past this size the next line empties the file first; there is no rotation.
inline constexpr std::uintmax_t feed_log_limit_bytes = 1'000'000;

// feed.log beside settings.json.
std::filesystem::path feed_log_path(const std::filesystem::path& settings_path);

// Appends one line, creating the file but not its folder. The file is opened and closed per line
// and written with a single append, so lines from concurrent callers never interleave and no lock
// is needed. A failure (missing folder, no access, full disk) loses the line, said once per file
// and kind on standard error: the log must never stop a feed.
void append_log(const std::filesystem::path& path, std::string_view message);

// A price as the log writes it: the shortest text that reads back the same, without exponent and
// without a fraction for whole values ("7725", "7725.25", "0.5").
std::string log_price(double price);

} // namespace pemola::broker
