#pragma once
// Start-up pieces that come before the App record exists: where the application's folders are,
// the one-time copy of the earlier product's data folders, and the settings and bar-cache paths.
// Start-up calls, in this order: migrate_data_folders(), resolve_paths(), then load_settings()
// (settings.h) on the settings path.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pemola::app {

// The application's folders, "com.pemola.chart" under the roaming folder ($XDG_CONFIG_HOME, else
// ~/.config) and under the local folder ($XDG_DATA_HOME, else ~/.local/share). Empty when the base
// cannot be resolved: an XDG variable counts only when it holds an absolute path, and $HOME only
// when it does.
struct AppFolders {
    std::optional<std::filesystem::path> roaming;
    std::optional<std::filesystem::path> local;
};

// Looks up an environment variable; nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

AppFolders app_folders(const Environment& environment);
AppFolders app_folders(); // from the process environment

// settings.json in the roaming folder and "bars" in the local folder.
struct AppPaths {
    std::filesystem::path settings_path;
    std::filesystem::path bars_dir;
};

// Fails with the text "unknown path" when either folder cannot be resolved.
std::expected<AppPaths, std::string> resolve_paths(const AppFolders& folders);
std::expected<AppPaths, std::string> resolve_paths(); // from the process environment

// For the roaming and then the local folder: when the earlier product's folder beside it
// ("com.pemola.tarnelchart") is a folder (links followed) and the new one does not exist, copies
// the old tree into the new place. Failures are logged once and otherwise ignored; the old folders
// are left untouched.
void migrate_data_folders(const AppFolders& folders);
void migrate_data_folders(); // from the process environment

// Copies a folder tree: creates `to` with its missing parents, then copies every entry in listing
// order, recursing into folders (a link is not a folder here) and copying everything else as a
// file (contents and permissions; an existing file is overwritten). A file that cannot be copied
// is skipped (and logged once); a folder that cannot be created or listed ends the copy with the system's text.
std::expected<void, std::string> copy_dir_all(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace pemola::app
