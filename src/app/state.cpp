#include "app/state.h"

#include <atomic>
#include <cstdio>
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
        std::fputs("state() called before manage() for pemola_chart_lib::App\n", stderr);
        std::abort();
    }
    return *app;
}

bool client_connected() { return client_connected(app_state()); }

bool client_connected(App& app)
{
    std::shared_ptr<market::Connection> connection;
    {
        auto slot = app.connection.try_lock();
        if (!slot)
            return false;
        connection = **slot;
    }
    // The extra reference is dropped after the question; if it was the last, the connection closes here.
    return connection && app.broker.is_connected && app.broker.is_connected(*connection);
}

} // namespace pemola::app
