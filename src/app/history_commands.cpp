/*
 * Fills the cached, history, get_levels and fills slots with lambdas that forward the checked
 * arguments to the history module. Each call builds a fresh environment from app_state(). It must
 * run before the first such call, or the dispatcher answers "not available yet".
 */
#include "app/history_commands.h"

#include "app/app.h"
#include "app/dispatcher.h"
#include "history/fills.h"
#include "history/history_command.h"
#include "history/key_levels.h"

namespace pemola::app {

namespace {

// ext true selects extended hours, false regular hours.
history::Hours hours_of(const BarsArgs& args) { return args.ext ? history::Hours::Extended : history::Hours::Regular; }

} // namespace

void register_history_commands()
{
    CommandBodies& bodies = command_bodies();
    // The returned awaitable is what the dispatcher awaits; the symbol and tf strings are moved
    // into it.
    bodies.cached = [](BarsArgs args, CommandCall) {
        return history::cached_command(
            history_env(app_state()), std::move(args.symbol), std::move(args.tf), hours_of(args));
    };
    bodies.history = [](BarsArgs args, CommandCall) {
        return history::history_command(
            history_env(app_state()), std::move(args.symbol), std::move(args.tf), hours_of(args));
    };
    bodies.get_levels = [](SymbolArgs args, CommandCall) {
        return history::get_levels_command(history_env(app_state()), std::move(args.symbol));
    };
    bodies.fills = [](SymbolArgs args, CommandCall) {
        return history::fills_command(history_env(app_state()), std::move(args.symbol));
    };
}

} // namespace pemola::app
