#pragma once
// Plugs the shell's command bodies into the dispatcher's table: snapshots, the folder picker, the
// link opener, and finding, probing and starting TWS.

#include "app/dispatcher.h"

#include <functional>
#include <optional>
#include <string>

namespace pemola::app {

// Shows the folder dialog over the window with this label and waits for the user's choice;
// nothing when cancelled. Blocking.
using FolderPicker =
    std::function<std::optional<std::string>(const std::string& parent_label, const std::string& title)>;
void register_shell_commands(FolderPicker pick_folder, UrlOpener open_url);

} // namespace pemola::app
