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
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (empty_first ? O_TRUNC : O_APPEND), 0644);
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
    line += message;
    line += '\n';
    // One write: with O_APPEND the kernel puts the whole line at the end of the file at once.
    ssize_t written = ::write(fd, line.data(), line.size());
    if (written != static_cast<ssize_t>(line.size()))
        common::log_once(
            path.string() + " write", "feed log", "cannot write " + path.string() + ": " + std::strerror(errno));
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
