#include "app/dispatcher.h"

#include "app/settings.h"
#include "app/app.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <utility>

namespace pemola::app {

namespace {

constexpr std::string_view url_prefix = PEMOLA_ALLOWED_URL_PREFIX;
// A prefix without the slash after the host name would also let "https://site.example.evil.test"
// through.
static_assert(url_prefix.size() > 3 && url_prefix.ends_with('/') && !url_prefix.ends_with("://"),
    "PEMOLA_ALLOWED_URL_PREFIX must be a scheme, a host name and a closing slash");

// Argument readers, one per argument record, reading in the table's order.
template <class Args>
using Reader = std::expected<Args, std::string> (*)(const ArgReader&);

std::expected<NoArgs, std::string> read_none(const ArgReader&) { return NoArgs {}; }

std::expected<SettingsArgs, std::string> read_settings(const ArgReader& r)
{
    auto settings = r.required_settings("settings");
    if (!settings)
        return std::unexpected(settings.error());
    return SettingsArgs { std::move(*settings) };
}

std::expected<BarsArgs, std::string> read_bars(const ArgReader& r)
{
    auto symbol = r.required_string("symbol");
    if (!symbol)
        return std::unexpected(symbol.error());
    auto tf = r.required_string("tf");
    if (!tf)
        return std::unexpected(tf.error());
    auto ext = r.required_bool("ext");
    if (!ext)
        return std::unexpected(ext.error());
    return BarsArgs { std::move(*symbol), std::move(*tf), *ext };
}

std::expected<SymbolArgs, std::string> read_symbol(const ArgReader& r)
{
    auto symbol = r.required_string("symbol");
    if (!symbol)
        return std::unexpected(symbol.error());
    return SymbolArgs { std::move(*symbol) };
}

std::expected<SubscribeArgs, std::string> read_subscribe(const ArgReader& r)
{
    auto symbol = r.required_string("symbol");
    if (!symbol)
        return std::unexpected(symbol.error());
    auto chart = r.optional_bool("chart");
    if (!chart)
        return std::unexpected(chart.error());
    return SubscribeArgs { std::move(*symbol), chart->value_or(false) };
}

std::expected<RestartFeedArgs, std::string> read_restart_feed(const ArgReader& r)
{
    auto symbol = r.required_string("symbol");
    if (!symbol)
        return std::unexpected(symbol.error());
    auto why = r.required_string("why");
    if (!why)
        return std::unexpected(why.error());
    return RestartFeedArgs { std::move(*symbol), std::move(*why) };
}

std::expected<SaveSnapshotArgs, std::string> read_save_snapshot(const ArgReader& r)
{
    auto name = r.required_string("name");
    if (!name)
        return std::unexpected(name.error());
    auto data = r.required_string("data");
    if (!data)
        return std::unexpected(data.error());
    auto place = r.optional_string("place");
    if (!place)
        return std::unexpected(place.error());
    auto dir = r.optional_string("dir");
    if (!dir)
        return std::unexpected(dir.error());
    return SaveSnapshotArgs { std::move(*name), std::move(*data), std::move(*place), std::move(*dir) };
}

std::expected<ShowSnapshotArgs, std::string> read_show_snapshot(const ArgReader& r)
{
    auto path = r.required_string("path");
    if (!path)
        return std::unexpected(path.error());
    return ShowSnapshotArgs { std::move(*path) };
}

std::expected<OpenUrlArgs, std::string> read_open_url(const ArgReader& r)
{
    auto url = r.required_string("url");
    if (!url)
        return std::unexpected(url.error());
    return OpenUrlArgs { std::move(*url) };
}

std::string not_available(std::string_view command) { return fmt::format("{} is not available yet", command); }

void send(host::Reply& reply, CommandResult result)
{
    if (result)
        reply.ok(std::move(*result));
    else
        reply.error(std::move(result.error()));
}

template <class Args>
asio::awaitable<void> run_task_command(host::Invocation call, Reader<Args> read, TaskBody<Args> CommandBodies::*slot)
{
    try {
        auto args = read(ArgReader(call.command, call.args_json));
        if (!args) {
            call.reply.error(args.error());
            co_return;
        }
        // A copy, so that the body runs on even if its slot is reassigned meanwhile.
        TaskBody<Args> body = command_bodies().*slot;
        if (!body) {
            call.reply.error(not_available(call.command));
            co_return;
        }
        auto reply = body(std::move(*args), CommandCall { call.command, call.window_label });
        CommandResult result = co_await std::move(reply);
        send(call.reply, std::move(result));
    } catch (const std::exception& e) {
        call.reply.error(e.what());
    } catch (...) {
        call.reply.error(fmt::format("{} failed", call.command));
    }
}

template <class Args>
void run_inline_command(host::Invocation& call, Reader<Args> read, InlineBody<Args> CommandBodies::*slot)
{
    try {
        auto args = read(ArgReader(call.command, call.args_json));
        if (!args) {
            call.reply.error(args.error());
            return;
        }
        const InlineBody<Args>& body = command_bodies().*slot;
        if (!body) {
            call.reply.error(not_available(call.command));
            return;
        }
        send(call.reply, body(std::move(*args), CommandCall { call.command, call.window_label }));
    } catch (const std::exception& e) {
        call.reply.error(e.what());
    } catch (...) {
        call.reply.error(fmt::format("{} failed", call.command));
    }
}

struct Command {
    std::string_view name;
    void (*dispatch)(host::Invocation&);
};

template <class Args, Reader<Args> Read, TaskBody<Args> CommandBodies::*Slot>
void dispatch_task(host::Invocation& call)
{
    // The task owns the call from here; the dispatcher keeps no handle and never waits.
    std::string name = "command " + call.command;
    runtime::spawn(std::move(name), run_task_command<Args>(std::move(call), Read, Slot));
}

template <class Args, Reader<Args> Read, InlineBody<Args> CommandBodies::*Slot>
void dispatch_inline(host::Invocation& call)
{
    run_inline_command<Args>(call, Read, Slot);
}

// The command table: name, how it runs, its argument reader and its body's slot.
constexpr std::array<Command, 17> commands { {
    { "get_settings", dispatch_task<NoArgs, read_none, &CommandBodies::get_settings> },
    { "save_settings", dispatch_task<SettingsArgs, read_settings, &CommandBodies::save_settings> },
    { "cached", dispatch_task<BarsArgs, read_bars, &CommandBodies::cached> },
    { "history", dispatch_task<BarsArgs, read_bars, &CommandBodies::history> },
    { "get_levels", dispatch_task<SymbolArgs, read_symbol, &CommandBodies::get_levels> },
    { "fills", dispatch_task<SymbolArgs, read_symbol, &CommandBodies::fills> },
    { "subscribe", dispatch_task<SubscribeArgs, read_subscribe, &CommandBodies::subscribe> },
    { "unsubscribe", dispatch_task<SubscribeArgs, read_subscribe, &CommandBodies::unsubscribe> },
    { "restart_feed", dispatch_task<RestartFeedArgs, read_restart_feed, &CommandBodies::restart_feed> },
    { "gateway_info", dispatch_task<NoArgs, read_none, &CommandBodies::gateway_info> },
    { "open_tws", dispatch_task<NoArgs, read_none, &CommandBodies::open_tws> },
    { "pick_folder", dispatch_task<NoArgs, read_none, &CommandBodies::pick_folder> },
    { "update_check", dispatch_task<NoArgs, read_none, &CommandBodies::update_check> },
    { "update_install", dispatch_task<NoArgs, read_none, &CommandBodies::update_install> },
    { "save_snapshot", dispatch_inline<SaveSnapshotArgs, read_save_snapshot, &CommandBodies::save_snapshot> },
    { "show_snapshot", dispatch_inline<ShowSnapshotArgs, read_show_snapshot, &CommandBodies::show_snapshot> },
    { "open_url", dispatch_inline<OpenUrlArgs, read_open_url, &CommandBodies::open_url> },
} };

constexpr auto names = [] {
    std::array<std::string_view, commands.size()> all {};
    for (std::size_t i = 0; i < commands.size(); ++i)
        all[i] = commands[i].name;
    return all;
}();

CommandBodies initial_bodies()
{
    CommandBodies bodies;
    bodies.get_settings = [](NoArgs, CommandCall) { return get_settings(app_state()); };
    bodies.save_settings = [](SettingsArgs args, CommandCall) { return save_settings(app_state(), std::move(args.settings)); };
    bodies.open_url = open_url_body(nullptr);
    return bodies;
}

} // namespace

CommandBodies& command_bodies()
{
    static CommandBodies bodies = initial_bodies();
    return bodies;
}

std::span<const std::string_view> command_names() { return names; }

bool invoke_handler(host::Invocation& call)
{
    for (const Command& command : commands) {
        if (command.name == call.command) {
            command.dispatch(call);
            return true;
        }
    }
    return false;
}

std::string_view allowed_url_prefix() { return url_prefix; }

CommandResult open_url(const std::string& url, std::string_view allowed_prefix, const UrlOpener& opener)
{
    if (allowed_prefix.empty() || !std::string_view(url).starts_with(allowed_prefix))
        return std::unexpected(std::string("That link isn't allowed"));
    if (!opener)
        return std::unexpected(not_available("open_url"));
    if (auto opened = opener(url); !opened)
        return std::unexpected(opened.error());
    return "null";
}

InlineBody<OpenUrlArgs> open_url_body(UrlOpener opener)
{
    return [opener = std::move(opener)](OpenUrlArgs args, CommandCall) { return open_url(args.url, url_prefix, opener); };
}

} // namespace pemola::app
