#pragma once
// The back end's shared state: the App record that every command body and background task works
// on, assembled here from the layers' own records; its registration; and the narrow records that
// the broker and history code take instead of it. The lock rules of its asynchronous mutexes are
// the broker's (broker/context.h).

#include "broker/context.h"
#include "common/connection_settings.h"
#include "common/tick.h"
#include "history/history_command.h"
#include "runtime/async_mutex.h"
#include "runtime/channel.h"

#include <filesystem>
#include <memory>

namespace pemola::app {

using common::Settings;
using common::Tick;

struct App {
    App(std::filesystem::path settings_path, std::filesystem::path bars_dir, runtime::Sender<Tick> ticks,
        Settings settings)
        : settings_path(std::move(settings_path)),
          bars_dir(std::move(bars_dir)),
          ticks(std::move(ticks)),
          settings(std::move(settings))
    {
    }

    const std::filesystem::path settings_path; // settings.json; feed.log is its sibling
    const std::filesystem::path bars_dir;      // the bar cache; not created at start
    const runtime::Sender<Tick> ticks;         // every feed puts its prices here
    runtime::AsyncMutex<Settings> settings;
    broker::ConnectionSlot connection;
    runtime::AsyncMutex<broker::FeedRegistry> feeds;
};

// Registers the App record; done once by start-up before any command or task can look it up.
void manage(std::shared_ptr<App> app);

// The registered App. Asking before manage() is a programming error that stops the program.
App& app_state();

// The broker's view of App: its settings, connection slot, feed registry and tick channel, feed.log
// beside its settings file, the real clock and the process-wide last failure.
broker::Context broker_context(App& app);

// History's view of App: its bar-cache folder, the source its settings choose, the shared
// connection (made when there is none) and the system's wall clock.
history::CommandEnv history_env(App& app);

} // namespace pemola::app
