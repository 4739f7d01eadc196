#include "app/state.h"

#include "common/json_writer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace pemola::app {

namespace {

std::atomic<std::shared_ptr<App>> registered_app;
std::atomic<std::shared_ptr<const EventEmitter>> event_emitter;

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
    ClientSlot client;
    {
        auto slot = app.client.try_lock();
        if (!slot)
            return false;
        client = **slot;
    }
    // The extra reference is dropped after the question; if it was the last, the client closes here.
    return client && app.broker.is_connected && app.broker.is_connected(*client);
}

void set_event_emitter(EventEmitter emitter)
{
    event_emitter.store(std::make_shared<const EventEmitter>(std::move(emitter)));
}

void emit_event(std::string event, std::string payload_json)
{
    if (common::is_exiting())
        return;
    auto emitter = event_emitter.load();
    if (emitter && *emitter)
        (*emitter)(std::move(event), std::move(payload_json));
}

void emit_status(std::string_view state, std::string_view text)
{
    if (common::is_exiting())
        return;
    common::JsonWriter payload;
    payload.begin_object().field("state", state).field("text", text).end_object();
    emit_event("status", payload.take());
}

} // namespace pemola::app
