#pragma once
// The back end's diagnostics on standard error: one line per call, written with a single write so
// that lines from parallel threads never interleave. Any thread.

#include <string>
#include <string_view>

namespace pemola::common {

// The text as it may stand inside one line of a log: every control character but the tab written
// out as a backslash escape (\n, \r, \x1b), so that a text from outside (a TWS error text) can
// neither start a line of its own nor send a sequence to the terminal the log is read in. Every
// line of standard error and of the feed log goes through it.
std::string single_line(std::string_view text);

// "{area}: {text}". The area names the part of the back end that speaks ("tws", "runtime", ...).
void log(std::string_view area, std::string_view text);

// A line without an area (the start-up failures, the tick-by-tick fall-back).
void log_text(std::string_view line);

// For a failure that is deliberately ignored and may repeat on every call (a cache file that
// cannot be written, a settings copy): "{area}: {text}" the first time `key` is seen in this
// process, nothing after that. The key names what failed and how, a path and a kind, say.
void log_once(std::string_view key, std::string_view area, std::string_view text);

} // namespace pemola::common
