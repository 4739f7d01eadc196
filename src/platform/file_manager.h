#pragma once
// Pointing the user at a file in the desktop's file manager, and opening links and folders with
// the desktop's default handlers.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace pemola::platform {

// Asks the session's file manager (org.freedesktop.FileManager1.ShowItems) to show the file
// selected, and returns at once: the call goes on in the calling thread's default main context,
// which must be running (the GTK main loop). When no file manager answers within a few seconds,
// the file's folder is opened with the desktop's default handler for folders instead. Fails only
// for a path that cannot be a file URI; later failures have no one to tell. `finished`, when given,
// is called in that main context once it is all over.
std::expected<void, std::string> show_in_file_manager(
    std::filesystem::path const& file, std::function<void()> finished = {});

// Opens a folder with the desktop's default handler for folders.
std::expected<void, std::string> open_folder(std::filesystem::path const& folder);

// Opens a URI (a web link, a file) with the desktop's default handler for its kind, which gets the
// user's environment and a session of its own.
std::expected<void, std::string> open_uri(std::string const& uri);

} // namespace pemola::platform
