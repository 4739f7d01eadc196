#include "broker/feed_log.h"

#include "common/log.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemola::broker {

std::filesystem::path feed_log_path(const std::filesystem::path& settings_path)
{
    return settings_path.parent_path() / "feed.log";
}

void append_log(const std::filesystem::path& path, std::string_view message)
{
    struct stat info { };
    bool empty_first =
        ::stat(path.c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > feed_log_limit_bytes;
    // Append also when emptying: another writer (a feed of this process, or another copy of the
    // application on the same folder) may put its line into the emptied file before this one is
    // written, and a write at offset 0 would then land on top of it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND | (empty_first ? O_TRUNC : 0), 0644);
    if (fd < 0) {
        common::log_once(
            path.string() + " open", "feed log", "cannot open " + path.string() + ": " + std::strerror(errno));
        return;
    }

    char stamp[32];
    std::size_t stamp_length = 0;
    std::time_t now = std::time(nullptr);
    std::tm local {};
    if (::localtime_r(&now, &local))
        stamp_length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    std::string line;
    line.reserve(stamp_length + message.size() + 2);
    line.append(stamp, stamp_length);
    line += ' ';
    line += common::single_line(message);
    line += '\n';
    // One write: with O_APPEND the kernel puts the whole line at the end of the file at once. Only a
    // failing write (a full disk, the file-size limit) is cut short; the rest is tried once more,
    // which also tells why it failed, as a short write sets no errno.
    std::string_view rest = line;
    off_t line_start = -1;
    int error = 0;
    while (!rest.empty()) {
        ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            error = errno;
            break;
        }
        if (line_start < 0)
            line_start = ::lseek(fd, 0, SEEK_CUR) - written;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (error != 0) {
        // The part that was written is taken back, so that the next line does not run on from half
        // of this one; not when another writer has appended behind it meanwhile.
        struct stat now { };
        if (line_start >= 0 && ::fstat(fd, &now) == 0 && now.st_size == ::lseek(fd, 0, SEEK_CUR))
            (void)::ftruncate(fd, line_start);
        common::log_once(
            path.string() + " write", "feed log", "cannot write " + path.string() + ": " + std::strerror(error));
    }
    ::close(fd);
}

std::string log_price(double price)
{
    if (std::isnan(price))
        return "NaN";
    if (std::isinf(price))
        return price > 0 ? "inf" : "-inf";
    // Fixed notation without a precision is the shortest round-trip form, and leaves whole values
    // without a fraction. 400 characters hold the longest double written out in full.
    char text[400];
    auto [end, error] = std::to_chars(text, text + sizeof text, price, std::chars_format::fixed);
    if (error != std::errc())
        return {};
    return std::string(text, end);
}

} // namespace pemola::broker
