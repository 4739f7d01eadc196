#pragma once
// A snapshot of the running processes, read from /proc.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pemola::platform {

struct ProcessInfo {
    pid_t pid = 0;
    std::string name;                   // the kernel's short name (comm), at most 15 bytes
    char state = '?';                   // the state letter of /proc/<pid>/stat: 'R', 'S', 'Z', ...
    std::filesystem::path executable;   // target of /proc/<pid>/exe; empty when it cannot be read
    std::vector<std::string> arguments; // the command line, argument 0 first; empty for kernel threads
};

// Every process whose entry could be read. Processes that end during the scan, or whose entries
// are hidden from this user, are left out or carry only what could be read. Blocking (file system).
std::vector<ProcessInfo> list_processes();

} // namespace pemola::platform
