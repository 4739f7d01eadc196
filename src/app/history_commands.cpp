#include "app/history_commands.h"

#include "app/dispatcher.h"
#include "app/state.h"
#include "broker/session.h"
#include "history/bar_ops.h"
#include "history/fills.h"
#include "history/history_command.h"
#include "history/key_levels.h"
#include "market/source.h"

namespace pemola::app {

namespace {

history::CommandEnv history_env()
{
    App& app = app_state();
    broker::Session session = broker::app_session(app);
    history::CommandEnv env;
    env.bars_dir = app.bars_dir;
    env.is_sim = [settings = &app.settings] { return market::is_sim(*settings); };
    env.ensure_connection = [session] { return broker::ensure_connection(session); };
    return env;
}

} // namespace

void register_history_commands()
{
    CommandBodies& bodies = command_bodies();
    bodies.cached = [](BarsArgs args, CommandCall) {
        return history::cached_command(history_env(), std::move(args.symbol), std::move(args.tf), args.ext);
    };
    bodies.history = [](BarsArgs args, CommandCall) {
        return history::history_command(history_env(), std::move(args.symbol), std::move(args.tf), args.ext);
    };
    bodies.get_levels = [](SymbolArgs args, CommandCall) { return history::get_levels_command(history_env(), std::move(args.symbol)); };
    bodies.fills = [](SymbolArgs args, CommandCall) { return history::fills_command(history_env(), std::move(args.symbol)); };
}

} // namespace pemola::app
