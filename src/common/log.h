#pragma once
// The back end's diagnostics on standard error: one line per call, written with a single write so
// that lines from parallel threads never interleave. Any thread.

#include <string_view>

namespace pemola::common {

// "{area}: {text}". The area names the part of the back end that speaks ("tws", "runtime", ...).
void log(std::string_view area, std::string_view text);

// A line that is wholly the system's own text (the start-up failures, the tick-by-tick fall-back),
// written as it stands.
void log_text(std::string_view line);

// For a failure that is deliberately ignored and may repeat on every call (a cache file that
// cannot be written, a settings copy): "{area}: {text}" the first time `key` is seen in this
// process, nothing after that. The key names what failed and how, a path and a kind, say.
void log_once(std::string_view key, std::string_view area, std::string_view text);

} // namespace pemola::common
