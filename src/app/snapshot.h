#pragma once
// Saving the chart pictures the page draws, and showing a saved one in the file manager.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pemola::app {

// Keeps the ASCII letters, digits, '-', '.' and '_' of a proposed file name, in order; everything
// else (blanks, separators, ':', non-ASCII) is dropped, so the name can never leave its folder.
std::string filter_snapshot_name(std::string_view name);

// Where a snapshot goes: `dir` when `place` is "folder" and `dir` is the absolute path of an
// existing folder now (links followed), profile/Downloads for "downloads", otherwise profile/Pictures/Pemola Chart.
std::filesystem::path snapshot_folder(std::filesystem::path const& profile, std::optional<std::string> const& place,
    std::optional<std::string> const& dir);

// Writes the base64 `data` as a file named by the filtered `name` in the chosen folder (created
// when missing) and answers the file's full path. `profile` is the user's profile folder, nothing
// when it cannot be resolved. `data` over 64 MiB is refused before anything else is done with
// it. An existing regular file of that name is replaced; a symbolic link
// at that name is refused, never written through. Blocks for the file-system work.
std::expected<std::string, std::string> save_snapshot(std::string_view name, std::string_view data,
    std::optional<std::string> const& place, std::optional<std::string> const& dir,
    std::optional<std::filesystem::path> const& profile);

// The same with the profile folder of this session.
std::expected<std::string, std::string> save_snapshot(std::string_view name, std::string_view data,
    std::optional<std::string> const& place, std::optional<std::string> const& dir);

// Shows one file to the user; answers the system's text when that cannot be started.
using ShowFile = std::function<std::expected<void, std::string>(std::filesystem::path const&)>;

// Shows an existing .png file (lower-case extension) selected in the file manager; anything else
// answers "That snapshot isn't there any more".
std::expected<void, std::string> show_snapshot(std::string const& path, ShowFile const& show);

// The same through the desktop's file manager, answering at once: the file manager is asked
// asynchronously on the main loop.
std::expected<void, std::string> show_snapshot(std::string const& path);

} // namespace pemola::app
