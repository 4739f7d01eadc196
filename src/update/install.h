#pragma once
// The hand-over to the installer. The package is verified again, its kind told from its first
// bytes, and its installer put into a new private folder (0700) under the temporary folder: the
// package itself as a file created new, or the installer found at the top of a ZIP archive after
// the whole archive has been extracted there (made runnable by its owner whatever modes the archive
// gave it). Then the application's clean-up runs and the
// installer is started directly, without a shell; once it runs, the process ends.
//
// Kinds: a ZIP archive ("PK" 03 04 / 05 06 / 07 08, or the spanned marker); an executable
// installer ("MZ", and what this system runs itself: an ELF file or a "#!" script); a Windows
// Installer package (D0 CF 11 E0 A1 B1 1A E1), started through msiexec. ZIP entries that would
// land outside the folder, links, and archives past the size caps are refused before anything is
// extracted.

#include "update/release.h"
#include "update/update_error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemola::update {

enum class PackageKind { Zip, Exe, Msi, Unknown };

PackageKind package_kind(std::span<std::uint8_t const> package);

enum class InstallerKind { Exe, Msi };

struct InstallerCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments; // after argument 0, each passed as it is
};

// The installer's command line. An executable gets its mode switch ("/P" passive, "/S" quiet,
// none for basicUi), "/UPDATE", then "/R" (not for basicUi), "/ARGS" and the process's arguments
// after the program path, then the configured installer arguments. A Windows Installer package
// goes to msiexec (under SYSTEMROOT when it is set) with "/i", its path, the mode switch ("/passive",
// "/quiet", "/qb+"), "/promptrestart", the installer arguments, "AUTOLAUNCHAPP=True" and the
// process's arguments as LAUNCHAPPARGS="...".
InstallerCommand installer_command(InstallerKind kind, std::filesystem::path const& installer,
    AvailableUpdate const& release, std::optional<std::string> const& systemroot);

// One argument inside the LAUNCHAPPARGS property: "" becomes four double quotes; an argument
// without a blank or a double quote stays; otherwise each double quote becomes four and the text
// is wrapped in two double quotes on each side ("-k=" keeps its name outside: -k=""a b"").
std::string escape_msi_property_argument(std::string_view argument);

// Ends the process with exit code 0 once the installer has been started.
void end_process_now();

// Blocks its thread. Never returns once the installer has started (end_process ends the process);
// otherwise answers why it could not hand over. An installer file written from the package is
// removed again after a failed start; the folder stays.
UpdateError install_update(AvailableUpdate const& release, std::vector<std::uint8_t> package,
    std::function<void()> const& end_process = end_process_now);

} // namespace pemola::update
