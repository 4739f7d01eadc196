#pragma once
// Plugs the shell's command bodies into the dispatcher's table: snapshots, the folder picker, the
// link opener, and finding, probing and starting TWS.

#include "app/dispatcher.h"

#include <functional>
#include <optional>
#include <string>

namespace pemola::app {

// Shows the folder dialog over the window with this label and returns at once; `done` gets the
// user's choice, nothing when cancelled.
using FolderPicker = std::function<void(
    const std::string& parent_label, const std::string& title, std::function<void(std::optional<std::string>)> done)>;
void register_shell_commands(FolderPicker pick_folder, UrlOpener open_url);

} // namespace pemola::app
