/*
 * Every line goes through write_line, which escapes the text with single_line, adds one newline
 * and hands the result to write(2) on standard error, retrying after EINTR and after partial
 * writes. log puts the area before the text, and log_text writes the text as it is. log_once keeps
 * a process-wide set of keys under a mutex, so only the first call for each key reaches log.
 */
#include "common/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>

namespace pemola::common {

namespace {

void write_line(std::string_view text)
{
    // Escaping happens before the newline is added, so the added newline is the only one in the
    // line.
    std::string line = single_line(text);
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A zero write, or a failure other than EINTR, drops the rest of the line; logging never
        // reports failure to its caller.
        if (n <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

std::string single_line(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass through unchanged. Example: 0x1b fails both tests and becomes
        // \x1b, from hex[1] and hex[0xb].
        if ((byte >= 0x20 && byte != 0x7f) || c == '\t') {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    return out;
}

void log(std::string_view area, std::string_view text)
{
    std::string line;
    line.reserve(area.size() + 2 + text.size() + 1);
    line.append(area).append(": ").append(text);
    write_line(line);
}

void log_text(std::string_view line) { write_line(line); }

void log_once(std::string_view key, std::string_view area, std::string_view text)
{
    static std::mutex mutex;
    static std::set<std::string, std::less<>> seen;
    {
        std::lock_guard lock(mutex);
        // The second member of emplace's result is false for a key already present. The lock is
        // released before log runs, so the write never happens under the mutex.
        if (!seen.emplace(key).second)
            return;
    }
    log(area, text);
}

} // namespace pemola::common
