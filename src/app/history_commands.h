#pragma once
// Plugs the history, levels and fills command bodies into the dispatcher's table: cached, history,
// get_levels and fills, working on App's bar-cache folder, settings and shared broker client.

namespace pemola::app {

void register_history_commands();

} // namespace pemola::app
