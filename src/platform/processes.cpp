/*
 * Builds the process list by walking /proc. Each entry whose name is a number is a process id, and
 * its stat, cmdline and exe are read separately, each allowed to fail on its own. read_whole pulls
 * in a whole file, split_command_line cuts the NUL-separated arguments, and read_stat takes the
 * name and the state letter.
 */
#include "platform/processes.h"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace pemola::platform {
namespace {

std::optional<std::string> read_whole(std::string const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        // Reads until read answers 0; an interrupted read is retried, and any other failure drops
        // the whole text.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<std::string> split_command_line(std::string const& raw)
{
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < raw.size()) {
        // Each argument ends with a NUL, so the last one ends the loop without adding an empty
        // argument: "a\0b\0" gives "a" at 0..1 and "b" at 2..3, then start is 4, the size.
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        arguments.emplace_back(raw, start, end - start);
        start = end + 1;
    }
    return arguments;
}

// /proc/<pid>/stat is "pid (comm) state ...", where comm may itself hold blanks and parentheses;
// the last ')' ends it.
void read_stat(std::string const& stat, ProcessInfo& info)
{
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return;
    info.name = stat.substr(open + 1, close - open - 1);
    // In "12 (a b) S" the close is at 7, the name is "a b" and the state 'S' sits at 9, one blank
    // past it.
    if (close + 2 < stat.size())
        info.state = stat[close + 2];
}

} // namespace

std::vector<ProcessInfo> list_processes()
{
    std::vector<ProcessInfo> processes;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return processes;
    while (dirent* entry = ::readdir(proc.get())) {
        std::string_view name = entry->d_name;
        pid_t pid = 0;
        // Only names that are entirely a number are processes; "self" or a name with trailing
        // characters is skipped.
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec != std::errc() || end != name.data() + name.size())
            continue;
        std::string const base = "/proc/" + std::string(name);
        auto stat = read_whole(base + "/stat");
        if (!stat)
            continue; // ended meanwhile
        ProcessInfo info;
        info.pid = pid;
        read_stat(*stat, info);
        if (auto command_line = read_whole(base + "/cmdline"))
            info.arguments = split_command_line(*command_line);
        std::error_code error;
        auto executable = std::filesystem::read_symlink(base + "/exe", error);
        if (!error)
            info.executable = std::move(executable);
        processes.push_back(std::move(info));
    }
    return processes;
}

} // namespace pemola::platform
