/*
 * Checks that looking up the app state before any App is registered ends the program with a
 * message, and that client_connected answers at once from the connection slot and the broker's
 * is_connected hook.
 */
#include "app/state.h"

#include <gtest/gtest.h>


namespace pemola::app {
namespace {

std::shared_ptr<App> make_app() { return std::make_shared<App>("/x/settings.json", "/y/bars", runtime::Sender<Tick>(), Settings {}); }

// A stand-in for the broker's client: the app layer only passes it around.
std::shared_ptr<market::Connection> stand_in_client(int& storage) { return std::shared_ptr<market::Connection>(reinterpret_cast<market::Connection*>(&storage), [](market::Connection*) { }); }

TEST(AppState, LookupBeforeRegistrationStopsTheProgram)
{
    // In the "threadsafe" style the death test runs in a newly started copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            manage(nullptr);
            app_state();
        },
        "state\\(\\) called before manage\\(\\) for pemola_chart_lib::App");
}

TEST(AppState, ClientConnectedNeverWaits)
{
    auto app = make_app();
    int storage = 0;
    bool up = true;
    app->broker.is_connected = [&](const market::Connection& client) {
        EXPECT_EQ(&client, reinterpret_cast<market::Connection*>(&storage));
        return up;
    };
    EXPECT_FALSE(client_connected(*app)) << "no client";

    *app->connection.try_lock().value() = stand_in_client(storage);
    EXPECT_TRUE(client_connected(*app));
    up = false;
    EXPECT_FALSE(client_connected(*app)) << "the client's own answer";

    up = true;
    {
        // While this guard is held, client_connected answers false instead of waiting for the
        // lock.
        auto held = app->connection.try_lock(); // a connection attempt holds the lock
        EXPECT_FALSE(client_connected(*app));
    }
    EXPECT_TRUE(client_connected(*app));

    app->broker.is_connected = nullptr;
    EXPECT_FALSE(client_connected(*app)) << "no broker layer yet";
}

} // namespace
} // namespace pemola::app
