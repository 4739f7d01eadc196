/*
 * Keeps the process's one App record in an atomic shared pointer and builds the broker's and
 * history's narrower views from it. manage stores the record and app_state hands out a reference
 * to it, aborting if nothing was stored. broker_context and history_env copy pointers into App, so
 * App must outlive every view they return.
 */
#include "app/app.h"

#include "broker/feed_log.h"
#include "broker/shared_connection.h"
#include "common/log.h"
#include "market/source.h"

#include <atomic>
#include <cstdlib>

namespace pemola::app {

namespace {

std::atomic<std::shared_ptr<App>> registered_app;

} // namespace

void manage(std::shared_ptr<App> app) { registered_app.store(std::move(app)); }

App& app_state()
{
    // The registered record lives until the process ends, so the reference stays valid.
    App* app = registered_app.load().get();
    if (!app) {
        common::log_text("state() called before manage() for pemola_chart_lib::App");
        std::abort();
    }
    return *app;
}

broker::Context broker_context(App& app)
{
    broker::Context context;
    context.settings = &app.settings;
    context.connection = &app.connection;
    context.feeds = &app.feeds;
    context.ticks = app.ticks;
    context.feed_log = broker::feed_log_path(app.settings_path);
    return context;
}

history::CommandEnv history_env(App& app)
{
    history::CommandEnv env;
    env.bars_dir = app.bars_dir;
    env.is_sim = [settings = &app.settings] { return market::is_sim(*settings); };
    // The Context is built once, here, and copied into the lambda, so each later call reuses the
    // same pointers into app.
    env.ensure_connection = [context = broker_context(app)] { return broker::ensure_connection(context); };
    return env;
}

} // namespace pemola::app
