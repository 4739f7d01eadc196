#pragma once
// The connection settings on disk (settings.json) and the two settings commands.
//
// settings.json as written: pretty JSON, the opening brace on the first line, then one line per key
// (source, host, port, client_id) indented by two spaces as `"key": value`, a comma after every key
// line but the last, and the closing brace on its own line with no line break after it.
//
// As read, strictly: exactly one JSON value with only blanks, tabs, CR and LF around it (a
// byte-order mark is refused); an object with all four keys in any order (a key twice is refused,
// other keys are skipped) or an array of the four values in key order; port an integer 0..65535
// and client_id an integer in the 32-bit range, never with a fraction or an exponent and never as a
// string. Anything else gives the defaults for all four fields.

#include "app/app.h"
#include "app/args.h"

#include <asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemola::app {

// The settings.json text of `settings`.
std::string settings_json(const Settings& settings);

// The compact reply of get_settings: {"source":…,"host":…,"port":…,"client_id":…}.
std::string settings_reply_json(const Settings& settings);

// Reads settings.json text; nothing when it does not hold a valid record.
std::optional<Settings> parse_settings_file(std::string_view text);

// Replaces the file at `path` with `settings_json(settings)`: written to a temporary file in the
// same folder, flushed to disk and renamed over the old one, so a crash leaves either the old or
// the new file. The error is the system's text.
std::expected<void, std::string> write_settings_file(const std::filesystem::path& path, const Settings& settings);

// The start-up load: the file's settings, or the defaults when it is missing, unreadable or invalid
// (the file is then left as it is). A port of 4001 (IB Gateway live) becomes 7496 and 4002 (IB
// Gateway paper) becomes 7497, and the corrected record is written back; a failure to write is
// logged once and otherwise ignored.
Settings load_settings(const std::filesystem::path& path);

// Command bodies.
asio::awaitable<CommandResult> get_settings(App& app);
// Writes the new settings, replaces them in memory, drops the connection, stops every live feed,
// and then announces the simulated source or connects again. Replies null, or the system's error
// text when the folder or the file cannot be written (nothing else changes then).
asio::awaitable<CommandResult> save_settings(App& app, Settings settings);

} // namespace pemola::app
