/*
 * Supplies the updater's settings and context when the application starts, and plugs the
 * update_check and update_install bodies into the dispatcher's table. updater_facilities normally
 * uses the build's configured settings. When the test-driver variables name a local test server,
 * it requires that server to be on this machine and sets the HTTPS client to the given CA file
 * with no proxy. Both bodies work on the shared facilities() and pending() state. The install body
 * hands the updater a way to mark the process as exiting and to restart with the startup
 * arguments.
 */
#include "app/update_commands.h"

#include "app/config.h"
#include "app/dispatcher.h"
#include "common/exiting.h"
#include "update/commands.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace pemola::app {
namespace {

struct TestUpdater {
    std::string endpoint;
    std::string pubkey;
    std::string certificate;
};

// The test server of the smoke tests; never looked at in a normal run.
std::expected<std::optional<TestUpdater>, std::string> test_updater()
{
    // Both variables must be set and the driver must be non-empty. An empty PEMOLA_TEST_UPDATER
    // still goes on to be parsed and fails there.
    char const* driver = std::getenv("PEMOLA_TEST_DRIVER");
    char const* text = std::getenv("PEMOLA_TEST_UPDATER");
    if (!driver || !*driver || !text)
        return std::nullopt;
    // With no callback and exceptions off, malformed text yields a discarded value. That value is
    // not an object, so every key reads as missing and the start fails with the message below.
    auto json = nlohmann::json::parse(text, nullptr, false);
    auto string_at = [&json](char const* key) -> std::optional<std::string> {
        if (!json.is_object() || !json.contains(key) || !json[key].is_string())
            return std::nullopt;
        return json[key].get<std::string>();
    };
    auto endpoint = string_at("endpoint");
    auto pubkey = string_at("pubkey");
    auto certificate = string_at("certificate");
    // All three keys are required; one missing or non-string fails the whole start.
    if (!endpoint || !pubkey || !certificate)
        return std::unexpected("PEMOLA_TEST_UPDATER needs the strings endpoint, pubkey and certificate");
    return TestUpdater { *endpoint, *pubkey, *certificate };
}

bool is_on_this_machine(update::Url const& url)
{
    return url.host == "127.0.0.1" || url.host == "localhost" || url.host == "[::1]";
}

asio::awaitable<CommandResult> update_check_body(NoArgs, CommandCall)
{
    auto check = update::update_check(facilities().updater, facilities().updater_context, pending());
    auto checked = co_await std::move(check);
    if (!checked)
        co_return std::unexpected(checked.error());
    // The check has three outcomes: an error passes through, no update answers the JSON literal
    // null, and an update answers its info as JSON.
    if (!*checked)
        co_return std::string("null");
    co_return update::update_info_json(**checked);
}

// Answers only when there is nothing to install or the download fails; otherwise the process ends
// with the installer started, or starts anew.
asio::awaitable<CommandResult> update_install_body(Restart restart)
{
    update::Handover handover {
        .set_exiting = common::set_exiting,
        .restart =
            [restart = std::move(restart)] {
                auto const& args = facilities().updater_context.process_args;
                // Drops the first startup argument, the program's own path, before restarting;
                // with no arguments the restart gets an empty list.
                restart(std::vector<std::string>(args.empty() ? args.begin() : args.begin() + 1, args.end()));
            },
    };
    auto install = update::update_install(pending(), std::move(handover));
    // The awaited value is treated as an error text and becomes the command's failure answer.
    co_return std::unexpected(co_await std::move(install));
}

} // namespace

std::expected<Facilities, std::string> updater_facilities(std::vector<std::string> startup_args)
{
    // The context is built before the settings source is chosen, so the normal path and the test
    // path share it.
    update::UpdaterContext context {
        .app_name = std::string(product_name),
        .current_version = std::get<update::Version>(update::read_version(version)),
        .process_args = std::move(startup_args),
    };
    auto test = test_updater();
    if (!test)
        return std::unexpected(test.error());
    if (!*test) {
        auto settings = update::configured_updater_settings();
        if (!settings)
            return std::unexpected(settings.error());
        return Facilities { std::move(*settings), std::move(context) };
    }
    // The test JSON supplies a single endpoint, so front() below is that endpoint as the settings
    // reader parsed it.
    auto settings = update::read_updater_settings({ (*test)->endpoint }, (*test)->pubkey);
    if (!settings)
        return std::unexpected(settings.error());
    if (!is_on_this_machine(settings->endpoints.front()))
        return std::unexpected("PEMOLA_TEST_UPDATER's endpoint must be on this machine");
    // Every client the updater makes gets the test certificate as its CA file and bypasses any
    // proxy.
    context.configure_client = [certificate = (*test)->certificate](update::ClientSettings client) {
        client.ca_file = certificate;
        client.no_proxy = true;
        return client;
    };
    return Facilities { std::move(*settings), std::move(context) };
}

void register_update_commands(Restart restart)
{
    auto& bodies = command_bodies();
    bodies.update_check = update_check_body;
    // Restart is moved into the lambda, and each call hands update_install_body its own copy.
    bodies.update_install = [restart = std::move(restart)](
                                NoArgs, CommandCall) { return update_install_body(restart); };
}

} // namespace pemola::app
