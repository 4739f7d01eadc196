/*
 * Unpacks a ZIP held in memory into a folder in two passes. checked_entries first reads and vets
 * every entry's name, type, encryption and size, so one bad entry refuses the archive before
 * anything is written. extract_archive then walks the vetted list in archive order: it makes each
 * entry's folders with make_folders and writes each file with extract_file. Both passes share one
 * libzip handle, opened read-only over the caller's bytes.
 */
#include "update/archive.h"

#include <zip.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pemola::update {
namespace {

namespace fs = std::filesystem;

// An installer archive holds a handful of files; these caps keep a hostile one (a "zip bomb")
// from filling the disk.
constexpr zip_int64_t max_entries = 10'000;
// 1 << 30 is 1,073,741,824 bytes (1 GiB), counted over the uncompressed sizes the entries declare.
constexpr zip_uint64_t max_extracted_bytes = zip_uint64_t(1) << 30;

struct ArchiveCloser {
    // zip_discard closes the handle without writing anything back, since the archive is only ever
    // read.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// One vetted entry. index is its position for zip_fopen_index, and size is the uncompressed size
// it declares, which extract_file holds the stream to.
struct Entry {
    zip_uint64_t index = 0;
    fs::path relative; // checked: no absolute path, no "..", no backslash
    zip_uint64_t size = 0;
    bool folder = false;
    bool executable = false;
};

UpdateError invalid(std::string const& reason) { return UpdateError::archive("invalid Zip archive: " + reason); }
UpdateError unsupported(std::string const& reason)
{
    return UpdateError::archive("unsupported Zip archive: " + reason);
}

std::string named(std::string_view name) { return "the entry \"" + std::string(name) + "\""; }

// The entry's path inside the folder, or none when it would land outside it.
std::optional<fs::path> inside_path(std::string_view name)
{
    // A leading '/' makes the name absolute and a backslash could act as a separator, so either
    // refuses the name outright.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos)
        return std::nullopt;
    fs::path relative;
    std::size_t start = 0;
    // Splits on '/', and the <= lets the segment after the last slash be seen too. Empty and "."
    // segments are dropped, so "a//./b/" becomes a/b, while a name of only "./" comes out empty
    // and is refused below.
    while (start <= name.size()) {
        std::size_t end = std::min(name.find('/', start), name.size());
        std::string_view segment = name.substr(start, end - start);
        if (segment == "..")
            return std::nullopt;
        if (!segment.empty() && segment != ".")
            relative /= std::string(segment);
        // When end is name.size(), start passes the end and the loop stops.
        start = end + 1;
    }
    if (relative.empty())
        return std::nullopt;
    return relative;
}

std::expected<std::vector<Entry>, UpdateError> checked_entries(zip_t* archive)
{
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return std::unexpected(invalid(zip_strerror(archive)));
    if (count > max_entries)
        return std::unexpected(unsupported("more than " + std::to_string(max_entries) + " entries"));
    std::vector<Entry> entries;
    zip_uint64_t total_bytes = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Every check below needs a name and a size, so an entry for which libzip cannot give both
        // fails the archive.
        if (zip_stat_index(archive, i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE))
            return std::unexpected(invalid(zip_strerror(archive)));
        std::string_view name = stat.name;
        auto relative = inside_path(name);
        if (!relative)
            return std::unexpected(invalid(named(name) + " would be extracted outside its folder"));
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            return std::unexpected(unsupported(named(name) + " is encrypted"));

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, i, 0, &system, &attributes);
        // Unix hosts keep st_mode in the upper 16 bits of the external attributes. For any other
        // host the mode is 0, which passes the type checks and marks nothing executable.
        mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        if (S_ISLNK(mode))
            return std::unexpected(invalid(named(name) + " is a link"));
        // A folder is recognised either by a trailing slash or by its mode.
        bool folder = name.back() == '/' || S_ISDIR(mode);
        // Only a mode that names a type is checked here, so a 0 mode from a non-Unix host is
        // accepted as a file or folder.
        if ((mode & S_IFMT) != 0 && !S_ISREG(mode) && !S_ISDIR(mode))
            return std::unexpected(invalid(named(name) + " is neither a file nor a folder"));
        // Written as a subtraction so the sum cannot wrap. With total_bytes at 1 GiB minus 10, an
        // entry of 20 bytes is refused.
        if (stat.size > max_extracted_bytes - total_bytes)
            return std::unexpected(
                unsupported("more than " + std::to_string(max_extracted_bytes) + " bytes once extracted"));
        total_bytes += stat.size;
        // Any of the three execute bits makes the file executable.
        entries.push_back({ i, std::move(*relative), stat.size, folder, (mode & 0111) != 0 });
    }
    return entries;
}

// Makes every missing folder from `folder` down to `path`, private to this user.
std::expected<void, UpdateError> make_folders(fs::path const& folder, fs::path const& relative)
{
    fs::path path = folder;
    for (auto const& segment : relative) {
        path /= segment;
        // Each level is created as 0700, and an existing one is accepted. lstat, which does not
        // follow links, then requires it to be a real folder, so a link standing in for a folder
        // fails with ENOTDIR.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(UpdateError::os_at_path(errno, path));
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return std::unexpected(UpdateError::os_at_path(ENOTDIR, path));
    }
    return {};
}

std::expected<void, UpdateError> extract_file(zip_t* archive, Entry const& entry, fs::path const& path)
{
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, entry.index, 0), zip_fclose);
    if (!file)
        return std::unexpected(invalid(zip_strerror(archive)));
    // O_EXCL fails when the path already exists, which also refuses a second entry of the same
    // name. O_NOFOLLOW keeps a link at the last component from being followed.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.executable ? 0700 : 0600);
    if (fd < 0)
        return std::unexpected(UpdateError::os_at_path(errno, path));
    // Closes the descriptor on every return from the read loop below.
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* descriptor) { ::close(*descriptor); });
    std::array<char, 64 * 1024> buffer;
    zip_uint64_t total = 0;
    for (;;) {
        zip_int64_t read = zip_fread(file.get(), buffer.data(), buffer.size());
        if (read < 0)
            return std::unexpected(invalid(zip_file_strerror(file.get())));
        if (read == 0)
            return {};
        total += static_cast<zip_uint64_t>(read);
        // The stream is held to the size checked_entries counted, so the byte cap holds whatever
        // the compressed data expands to.
        if (total > entry.size)
            return std::unexpected(invalid(named(entry.relative.string()) + " is larger than it says"));
        // write may take fewer bytes than asked or be interrupted, so the loop resends the rest
        // and retries on EINTR.
        for (zip_int64_t written = 0; written < read;) {
            ssize_t n = ::write(fd, buffer.data() + written, static_cast<std::size_t>(read - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::unexpected(UpdateError::os_at_path(errno, path));
            written += n;
        }
    }
}

} // namespace

std::expected<void, UpdateError> extract_archive(std::span<std::uint8_t const> bytes, fs::path const& folder)
{
    zip_error_t error;
    zip_error_init(&error);
    // With freep set to 0, libzip reads the caller's bytes in place without taking them, so the
    // span must stay valid until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(invalid(text));
    }
    // ZIP_CHECKCONS asks libzip for extra consistency checks of the archive's directory when
    // opening.
    Archive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        // A source that fails to open still belongs to the caller, so it is freed here; once the
        // archive is opened, the archive owns it.
        zip_source_free(source);
        return std::unexpected(invalid(text));
    }
    zip_error_fini(&error);

    auto entries = checked_entries(archive.get());
    if (!entries)
        return std::unexpected(entries.error());
    for (auto const& entry : *entries) {
        // A folder entry makes itself, and a file entry makes its parent. For a file at the top
        // the parent is the empty path, which makes nothing.
        fs::path parent = entry.folder ? entry.relative : entry.relative.parent_path();
        if (auto made = make_folders(folder, parent); !made)
            return made;
        if (entry.folder)
            continue;
        if (auto extracted = extract_file(archive.get(), entry, folder / entry.relative); !extracted)
            return extracted;
    }
    return {};
}

} // namespace pemola::update
