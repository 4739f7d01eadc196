/*
 * Turns a downloaded package into a started installer and then ends the process. install_update
 * runs the steps in order: check the signature, classify the leading bytes, make a private
 * hand-over folder, then either extract a ZIP and take its first .exe or .msi, or write the
 * package itself as a new file. After the release's before_exit hook, installer_command builds the
 * command line and start_program runs it. Failures come back as UpdateError values, most carrying
 * errno and the path concerned.
 */
#include "update/install.h"

#include "platform/spawn.h"
#include "update/archive.h"
#include "update/signature.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace pemola::update {
namespace {

namespace fs = std::filesystem;

// Names tried for a new hand-over folder before giving up.
constexpr int folder_attempts = 100;

bool starts_with(std::span<std::uint8_t const> bytes, std::initializer_list<std::uint8_t> prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::string random_suffix()
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread, seeded once from random_device, so concurrent callers share no
    // state.
    static thread_local std::mt19937 generator { std::random_device {}() };
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string suffix;
    for (int i = 0; i < 6; ++i)
        suffix += alphabet[pick(generator)];
    return suffix;
}

// The user's temporary folder: the first of the usual variables that is set and not empty, else
// /tmp. It is not checked here: a folder that is missing, or no folder, shows in the error of making
// the hand-over folder, with that folder's path.
fs::path temporary_folder()
{
    for (char const* variable : { "TMPDIR", "TMP", "TEMP", "TEMPDIR" }) {
        // secure_getenv answers null in a set-user-ID or otherwise privileged process, so there
        // the variables are ignored and /tmp is used.
        char const* value = ::secure_getenv(variable);
        if (value && *value)
            return value;
    }
    return "/tmp";
}

// A new folder only this user can enter: "{app}-{version}-updater-XXXXXX" in the temporary folder.
std::expected<fs::path, UpdateError> make_handover_folder(AvailableUpdate const& release)
{
    fs::path temporary = temporary_folder();
    std::string stem = release.app_name + "-" + release.version + "-updater-";
    for (int attempt = 0; attempt < folder_attempts; ++attempt) {
        fs::path folder = temporary / (stem + random_suffix());
        // mkdir fails with EEXIST when the name is taken, so creating the folder is itself the
        // uniqueness check; mode 0700 keeps other users out, and the umask can only narrow it.
        if (::mkdir(folder.c_str(), 0700) == 0)
            return folder;
        // Any other error, such as a missing temporary folder, ends the search at once with the
        // path that failed.
        if (errno != EEXIST)
            return std::unexpected(UpdateError::os_at_path(errno, folder));
    }
    return std::unexpected(UpdateError::io("too many temporary files exist"));
}

// Owns an installer file written from the package: removed again unless released.
class OwnedFile {
public:
    explicit OwnedFile(fs::path path) : m_path(std::move(path)) { }
    OwnedFile(OwnedFile const&) = delete;
    OwnedFile& operator=(OwnedFile const&) = delete;
    ~OwnedFile()
    {
        // An empty path marks a released file; otherwise the file is unlinked on destruction and
        // any error is ignored.
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    // The installer runs from the file: it stays.
    void keep() { m_path.clear(); }

private:
    fs::path m_path;
};

// Created new (never over an existing file or through a link), executable by this user only; a
// file that could not be written whole is removed again.
std::expected<void, UpdateError> write_installer(fs::path const& path, std::span<std::uint8_t const> bytes)
{
    // O_EXCL refuses an existing name and O_NOFOLLOW a symbolic link, so nothing already in the
    // folder is written through.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return std::unexpected(UpdateError::os_at_path(errno, path));
    std::size_t written = 0;
    // write may take fewer bytes than asked; the loop resumes at the offset reached and retries
    // after EINTR.
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return std::unexpected(UpdateError::os_at_path(code, path));
        }
        written += static_cast<std::size_t>(n);
    }
    // A failing close can report a lost write, so the file is treated as incomplete and removed.
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(path.c_str());
        return std::unexpected(UpdateError::os_at_path(code, path));
    }
    return {};
}

// The first entry at the folder's top level named *.exe or *.msi, in the order the folder lists.
std::optional<std::pair<InstallerKind, fs::path>> installer_in(fs::path const& folder)
{
    std::error_code error;
    // On an error the iterator starts at its end, giving nullopt. Only the top level is read, and
    // the extension must match exactly: ".EXE" is not taken.
    for (auto const& entry : fs::directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        if (extension == ".exe")
            return std::pair { InstallerKind::Exe, entry.path() };
        if (extension == ".msi")
            return std::pair { InstallerKind::Msi, entry.path() };
    }
    return std::nullopt;
}

// The installer taken from an archive is started, so its owner must be allowed to run it: an
// archive made on Windows carries no Unix mode at all, and its files come out without execute bits.
std::expected<void, UpdateError> let_owner_run(fs::path const& installer)
{
    // Opened without following a link and changed through the descriptor, so the file checked is
    // the file changed.
    int fd = ::open(installer.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(UpdateError::os_at_path(errno, installer));
    struct stat status { };
    int result = ::fstat(fd, &status);
    // Only a regular file lacking owner execute is changed, its other bits kept through 07777
    // (0644 becomes 0744); anything else passes unchanged.
    if (result == 0 && S_ISREG(status.st_mode) && !(status.st_mode & S_IXUSR))
        result = ::fchmod(fd, (status.st_mode & 07777) | S_IXUSR);
    int code = errno;
    ::close(fd);
    if (result != 0)
        return std::unexpected(UpdateError::os_at_path(code, installer));
    return {};
}

std::optional<std::string> environment_text(char const* name)
{
    char const* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

PackageKind package_kind(std::span<std::uint8_t const> package)
{
    if (starts_with(package, { 'P', 'K', 3, 4 }) || starts_with(package, { 'P', 'K', 5, 6 }) ||
        starts_with(package, { 'P', 'K', 7, 8 }) || starts_with(package, { 'P', 'K', '0', '0', 'P', 'K', 3, 4 }))
        return PackageKind::Zip;
    if (starts_with(package, { 'M', 'Z' }) || starts_with(package, { 0x7f, 'E', 'L', 'F' }) ||
        starts_with(package, { '#', '!' }))
        return PackageKind::Exe;
    if (starts_with(package, { 0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1 }))
        return PackageKind::Msi;
    return PackageKind::Unknown;
}

std::string escape_msi_property_argument(std::string_view argument)
{
    if (argument.empty())
        return R"("""")";
    if (argument.find_first_of(" \"") == std::string_view::npos)
        return std::string(argument);
    std::string text;
    for (char c : argument)
        text += c == '"' ? std::string(R"("""")") : std::string(1, c);
    std::size_t equals = text.find('=');
    // Example: "-v a" has no '=', so it is wrapped whole as ""-v a"".
    if (text.starts_with('-') && equals != std::string::npos)
        return text.substr(0, equals + 1) + R"("")" + text.substr(equals + 1) + R"("")";
    return R"("")" + text + R"("")";
}

InstallerCommand installer_command(InstallerKind kind, fs::path const& installer, AvailableUpdate const& release,
    std::optional<std::string> const& systemroot)
{
    InstallMode mode = release.settings.install_mode;
    std::span<std::string const> forwarded = release.process_args;
    // The first process argument is the program path and is not forwarded; an empty list stays
    // empty.
    if (!forwarded.empty())
        forwarded = forwarded.subspan(1);
    InstallerCommand command;
    auto& arguments = command.arguments;
    if (kind == InstallerKind::Exe) {
        command.program = installer;
        // Example: Quiet gives /S /UPDATE /R /ARGS, BasicUi only /UPDATE /ARGS, any other mode /P
        // /UPDATE /R /ARGS, each followed by the forwarded and then the configured arguments.
        if (mode != InstallMode::BasicUi)
            arguments.push_back(mode == InstallMode::Quiet ? "/S" : "/P");
        arguments.push_back("/UPDATE");
        if (mode != InstallMode::BasicUi)
            arguments.push_back("/R");
        arguments.push_back("/ARGS");
        arguments.insert(arguments.end(), forwarded.begin(), forwarded.end());
        arguments.insert(
            arguments.end(), release.settings.installer_args.begin(), release.settings.installer_args.end());
        return command;
    }
    // SYSTEMROOT is joined as text with Windows separators: C:\Windows gives
    // C:\Windows\System32\msiexec.exe; without it only the bare name is given.
    command.program = systemroot ? fs::path(*systemroot + "\\System32\\msiexec.exe") : fs::path("msiexec.exe");
    arguments = { "/i", installer.string() };
    arguments.push_back(mode == InstallMode::BasicUi ? "/qb+" : mode == InstallMode::Quiet ? "/quiet" : "/passive");
    arguments.push_back("/promptrestart");
    arguments.insert(arguments.end(), release.settings.installer_args.begin(), release.settings.installer_args.end());
    arguments.push_back("AUTOLAUNCHAPP=True");
    std::string launch_args = "LAUNCHAPPARGS=\"";
    // Example: forwarded {"a b", "c"} gives LAUNCHAPPARGS="""a b"" c", each argument escaped and
    // joined by one blank.
    for (std::size_t i = 0; i < forwarded.size(); ++i)
        launch_args += (i ? " " : "") + escape_msi_property_argument(forwarded[i]);
    arguments.push_back(launch_args + "\"");
    return command;
}

void end_process_now()
{
    // _exit skips atexit handlers and stdio's own flushing, so every C stream is flushed first; no
    // destructors run.
    std::fflush(nullptr);
    ::_exit(0);
}

UpdateError install_update(
    AvailableUpdate const& release, std::vector<std::uint8_t> package, std::function<void()> const& end_process)
{
    if (auto verified = verify_package(package, release); !verified)
        return verified.error();
    PackageKind kind = package_kind(package);
    if (kind == PackageKind::Unknown)
        return UpdateError::unknown_package_format();

    auto folder = make_handover_folder(release);
    if (!folder)
        return folder.error();
    InstallerKind installer_kind = InstallerKind::Exe;
    fs::path installer;
    std::optional<OwnedFile> owned;
    if (kind == PackageKind::Zip) {
        if (auto extracted = extract_archive(package, *folder); !extracted)
            return extracted.error();
        auto found = installer_in(*folder);
        if (!found)
            return UpdateError::installer_not_in_archive();
        // The archive's installer is not wrapped in OwnedFile, so nothing removes it after a
        // failed start.
        std::tie(installer_kind, installer) = *found;
        if (installer_kind == InstallerKind::Exe) {
            if (auto runnable = let_owner_run(installer); !runnable)
                return runnable.error();
        }
    } else {
        installer_kind = kind == PackageKind::Msi ? InstallerKind::Msi : InstallerKind::Exe;
        installer = *folder /
            (release.app_name + "-" + release.version + "-installer" +
                (installer_kind == InstallerKind::Msi ? ".msi" : ".exe"));
        if (auto written = write_installer(installer, package); !written)
            return written.error();
        // Owned from here on, so any return below, a failed start included, removes the written
        // file.
        owned.emplace(installer);
    }

    // The application's clean-up runs before the start is tried, so it has run even when
    // start_program then fails.
    if (release.before_exit)
        release.before_exit();
    auto command = installer_command(installer_kind, installer, release, environment_text("SYSTEMROOT"));
    auto started = platform::start_program(command.program, command.arguments);
    if (!started)
        return UpdateError::os(started.error().value());
    // Released only after a successful start, because the installer runs from this file.
    if (owned)
        owned->keep();
    end_process();
    return UpdateError::io("the installer was started but the process did not end");
}

} // namespace pemola::update
