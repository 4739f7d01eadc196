/*
 * Finds the application's roaming and local folders through an environment lookup, copies the
 * earlier product's folders into them once, and builds the settings and bar-cache paths.
 * app_folders takes each base from an XDG variable, else from $HOME. migrate_data_folders and
 * resolve_paths both work from its result, and migrate_one uses copy_dir_all for the tree copy. A
 * base that cannot be resolved to an absolute path becomes nothing rather than a relative path.
 */
#include "app/setup.h"

#include "common/log.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace pemola::app {

namespace {

constexpr std::string_view folder_name = "com.pemola.chart";
constexpr std::string_view old_folder_name = "com.pemola.tarnelchart";

// Only a non-empty value starting with '/' counts. An unset, empty or relative value (such as
// "data") answers nothing, so the caller falls back.
std::optional<std::filesystem::path> absolute_variable(const Environment& environment, const std::string& name)
{
    std::optional<std::string> value = environment(name);
    if (!value || value->empty() || value->front() != '/')
        return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> base_folder(
    const Environment& environment, const std::string& variable, const char* below_home)
{
    // An absolute XDG variable wins. Otherwise $HOME plus the fixed part is used: HOME=/home/a
    // with ".config" gives /home/a/.config. With neither, the answer is nothing.
    if (auto set = absolute_variable(environment, variable))
        return set;
    if (auto home = absolute_variable(environment, "HOME"))
        return *home / below_home;
    return std::nullopt;
}

void migrate_one(const std::filesystem::path& new_folder)
{
    // The old folder sits beside the new one, so /home/a/.config/com.pemola.chart is paired with
    // /home/a/.config/com.pemola.tarnelchart.
    std::filesystem::path old_folder = new_folder.parent_path() / old_folder_name;
    std::error_code error;
    // A missing or unreadable old folder means there is nothing to move.
    if (!std::filesystem::is_directory(old_folder, error))
        return;
    // Anything at the new path, even an empty folder, means the move happened already. A path
    // whose attributes cannot be read counts as absent.
    auto existing = std::filesystem::status(new_folder, error);
    if (!error && std::filesystem::exists(existing))
        return;
    // The application starts with empty folders when the copy fails; the old ones stay as they are.
    if (auto copied = copy_dir_all(old_folder, new_folder); !copied)
        common::log_once(new_folder.string() + " copy", "data folders",
            "cannot copy " + old_folder.string() + " to " + new_folder.string() + ": " + copied.error());
}

} // namespace

AppFolders app_folders(const Environment& environment)
{
    AppFolders folders;
    if (auto roaming = base_folder(environment, "XDG_CONFIG_HOME", ".config"))
        folders.roaming = *roaming / folder_name;
    if (auto local = base_folder(environment, "XDG_DATA_HOME", ".local/share"))
        folders.local = *local / folder_name;
    return folders;
}

AppFolders app_folders()
{
    // An unset variable answers nothing; a set but empty one is passed on and refused by
    // absolute_variable.
    return app_folders([](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    });
}

std::expected<AppPaths, std::string> resolve_paths(const AppFolders& folders)
{
    // Both folders are required because the settings and the bars live in different ones.
    if (!folders.roaming || !folders.local)
        return std::unexpected(std::string("unknown path"));
    return AppPaths { *folders.roaming / "settings.json", *folders.local / "bars" };
}

std::expected<AppPaths, std::string> resolve_paths() { return resolve_paths(app_folders()); }

void migrate_data_folders() { migrate_data_folders(app_folders()); }

void migrate_data_folders(const AppFolders& folders)
{
    if (folders.roaming)
        migrate_one(*folders.roaming);
    if (folders.local)
        migrate_one(*folders.local);
}

std::expected<void, std::string> copy_dir_all(const std::filesystem::path& from, const std::filesystem::path& to)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Creating the target first means even an empty source leaves the new folder in place, which
    // later starts count as the move being done.
    fs::create_directories(to, error);
    if (error)
        return std::unexpected(error.message());
    fs::directory_iterator entries(from, error);
    if (error)
        return std::unexpected(error.message());
    // increment reports a failure through error, which is checked at the top of the next pass and
    // again after the loop, when that failure ended it.
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return std::unexpected(error.message());
        const fs::directory_entry& entry = *entries;
        fs::path target = to / entry.path().filename();
        std::error_code type_error;
        // A link to a folder is not walked but handed to copy_file, so a link loop cannot recurse
        // forever.
        if (entry.is_directory(type_error) && !entry.is_symlink(type_error)) {
            if (auto copied = copy_dir_all(entry.path(), target); !copied)
                return copied;
            continue;
        }
        std::error_code copy_error;
        // A failed file is logged and skipped, and the loop goes on with the next entry.
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, copy_error);
        if (copy_error)
            common::log_once(target.string() + " copy", "data folders",
                "cannot copy " + entry.path().string() + ": " + copy_error.message());
    }
    if (error)
        return std::unexpected(error.message());
    return {};
}

} // namespace pemola::app
