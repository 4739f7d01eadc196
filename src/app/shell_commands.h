#pragma once
// Plugs the shell's command bodies into the dispatcher's table: snapshots, the folder picker, the
// link opener, and finding, probing and starting TWS.

namespace pemola::app {

void register_shell_commands();

} // namespace pemola::app
