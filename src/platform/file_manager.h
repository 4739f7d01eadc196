#pragma once
// Pointing the user at a file in the desktop's file manager.

#include <expected>
#include <filesystem>
#include <string>

namespace pemola::platform {

// Asks the session's file manager (org.freedesktop.FileManager1.ShowItems) to show the file
// selected. When no file manager answers that call, opens the file's folder with the desktop's
// default handler for folders instead. Fails with the system's text only when that fallback cannot
// be started either. Blocks for the D-Bus round trip (bounded by a time-out).
std::expected<void, std::string> show_in_file_manager(std::filesystem::path const& file);

// The two halves of the above, for callers and tests that want one of them alone.
std::expected<void, std::string> show_item_over_dbus(std::filesystem::path const& file);
std::expected<void, std::string> open_folder(std::filesystem::path const& folder);

} // namespace pemola::platform
