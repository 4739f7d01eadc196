#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace pemola::common {

namespace {

std::error_code last_error() { return { errno, std::system_category() }; }

// Writes all of `text`, resuming after partial writes and interruptions.
bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The temporary copy of "{name}" is the hidden ".{name}.tmp-XXXXXX", which mkostemp fills with six
// letters or digits. Hidden and marked, so that it cannot be taken for a file of the user's own
// beside it, such as "settings.json.backup".
constexpr std::string_view temporary_mark = ".tmp-";
constexpr std::size_t random_length = 6;

std::string temporary_template(const std::filesystem::path& path)
{
    std::string name = "." + path.filename().string() + std::string(temporary_mark) + std::string(random_length, 'X');
    return (path.parent_path() / name).string();
}

// A temporary copy lives from the start of a write to its rename, a few seconds at most even with a
// slow disk; one left untouched for this long is no longer being written.
constexpr auto stale_temporary_age = std::chrono::hours(1);

// ".{name}.json.tmp-" and six letters or digits: what replace_file leaves behind when it is cut
// short between writing its temporary copy and renaming it.
bool is_temporary_name(std::string_view name)
{
    if (name.size() <= random_length || !name.starts_with('.'))
        return false;
    std::string_view const random = name.substr(name.size() - random_length);
    bool const alphanumeric = std::ranges::all_of(
        random, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    std::string_view const stem = name.substr(1, name.size() - 1 - random_length);
    if (!alphanumeric || !stem.ends_with(temporary_mark))
        return false;
    std::string_view const file = stem.substr(0, stem.size() - temporary_mark.size());
    return file.size() > 5 && file.ends_with(".json");
}

// The process's umask, read without changing it (umask() would, for every thread at once); null
// when it cannot be read.
std::optional<mode_t> process_umask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:"))
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return std::nullopt;
}

} // namespace

void remove_stale_temporaries(const std::filesystem::path& folder)
{
    auto const now = std::filesystem::file_time_type::clock::now();
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (!is_temporary_name(it->path().filename().string()) || !it->is_regular_file(ignored))
            continue;
        // A young copy may belong to a write under way in another copy of the application that
        // shares these folders; only an old one is surely left over from a crash.
        std::error_code unknown_age;
        auto const written = std::filesystem::last_write_time(it->path(), unknown_age);
        if (!unknown_age && now - written > stale_temporary_age)
            std::filesystem::remove(it->path(), ignored);
    }
}

std::expected<void, std::error_code> replace_file(
    const std::filesystem::path& link_or_file, std::string_view text, NewFileAccess access)
{
    // A file that is a link to one of the user's own (kept in another folder) is replaced where the
    // link leads: a rename over the link would put a plain file in its place and leave the user's
    // file as it was. A link that leads nowhere is replaced like a file.
    std::filesystem::path path = link_or_file;
    std::error_code not_a_link;
    if (std::filesystem::is_symlink(link_or_file, not_a_link)) {
        std::error_code unresolved;
        if (auto target = std::filesystem::canonical(link_or_file, unresolved); !unresolved)
            path = std::move(target);
    }
    std::filesystem::path folder = path.parent_path();
    std::string temporary = temporary_template(path);
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(last_error());
    auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    };
    // mkostemp makes the file for its owner alone; when the umask cannot be read it stays so.
    if (access == NewFileAccess::as_umask_allows) {
        if (auto mask = process_umask(); mask && ::fchmod(fd, 0666 & ~*mask) != 0)
            return fail(last_error());
    }
    if (!write_all(fd, text) || ::fsync(fd) != 0)
        return fail(last_error());
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(last_error());
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(last_error());
    // Make the rename itself durable; the file is complete either way.
    if (int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace pemola::common
