/*
 * Routes each page command named in a fixed table to its body in the process-wide CommandBodies
 * record. invoke_handler finds the entry by exact name and calls its dispatch function. That
 * function either spawns a task, queues the call for the single ordered runner, or runs it inline
 * on the caller's thread. Every path builds an ArgReader, reads the record before looking up the
 * body, and turns a result, a refused argument, an empty slot or an exception into exactly one
 * reply. Bodies must be assigned before the first call that needs them.
 */
#include "app/dispatcher.h"

#include "app/app.h"
#include "app/settings.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <optional>
#include <utility>

namespace pemola::app {

namespace {

constexpr std::string_view url_prefix = PEMOLA_ALLOWED_URL_PREFIX;
// A prefix without the slash after the host name would also let "https://site.example.evil.test"
// through.
static_assert(url_prefix.size() > 3 && url_prefix.ends_with('/') && !url_prefix.ends_with("://"),
    "PEMOLA_ALLOWED_URL_PREFIX must be a scheme, a host name and a closing slash");

// Argument readers, one per argument record: every field in the record's order, checked once.
template <class Args> using Reader = std::expected<Args, std::string> (*)(ArgReader&);

std::expected<NoArgs, std::string> read_none(ArgReader& r) { return r.finish(NoArgs {}); }
std::expected<SettingsArgs, std::string> read_settings(ArgReader& r)
{
    return r.finish(SettingsArgs { r.settings("settings") });
}
std::expected<BarsArgs, std::string> read_bars(ArgReader& r)
{
    // A braced initializer evaluates left to right, so the fields are read in record order and the
    // failure reported is the earliest one, e.g. a bad "symbol" rather than a bad "tf".
    return r.finish(BarsArgs { r.string("symbol"), r.string("tf"), r.boolean("ext") });
}
std::expected<SymbolArgs, std::string> read_symbol(ArgReader& r) { return r.finish(SymbolArgs { r.string("symbol") }); }
std::expected<SubscribeArgs, std::string> read_subscribe(ArgReader& r)
{
    // An absent or null chart reads as no value, which value_or turns into false.
    return r.finish(SubscribeArgs { r.string("symbol"), r.optional_boolean("chart").value_or(false) });
}
std::expected<RestartFeedArgs, std::string> read_restart_feed(ArgReader& r)
{
    return r.finish(RestartFeedArgs { r.string("symbol"), r.string("why") });
}
std::expected<SaveSnapshotArgs, std::string> read_save_snapshot(ArgReader& r)
{
    // place and dir stay empty optionals when absent or null; the two strings are required.
    return r.finish(
        SaveSnapshotArgs { r.string("name"), r.string("data"), r.optional_string("place"), r.optional_string("dir") });
}
std::expected<ShowSnapshotArgs, std::string> read_show_snapshot(ArgReader& r)
{
    return r.finish(ShowSnapshotArgs { r.string("path") });
}
std::expected<OpenUrlArgs, std::string> read_open_url(ArgReader& r)
{
    return r.finish(OpenUrlArgs { r.string("url") });
}

// For example "fills is not available yet", the answer for a slot that start-up left empty.
std::string not_available(std::string_view command) { return fmt::format("{} is not available yet", command); }

// Turns a body's result into the call's single reply: ok with the JSON text, or error with the
// message.
void send(host::Reply& reply, CommandResult result)
{
    if (result)
        reply.ok(std::move(*result));
    else
        reply.error(std::move(result.error()));
}

// Takes the Invocation by value, so the coroutine frame owns the call and its reply for as long as
// the task lives. Arguments are checked before the slot, so a bad argument is reported even for a
// command with no body yet.
template <class Args>
asio::awaitable<void> run_task_command(host::Invocation call, Reader<Args> read, TaskBody<Args> CommandBodies::*slot)
{
    try {
        ArgReader reader(call.command, call.args_json);
        auto args = read(reader);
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
        // An exception thrown while the body runs surfaces here and is caught below, so it still
        // yields one error reply.
        CommandResult result = co_await std::move(reply);
        send(call.reply, std::move(result));
    } catch (const std::exception& e) {
        call.reply.error(e.what());
    } catch (...) {
        // For example "history failed" when something other than a std::exception is thrown.
        call.reply.error(fmt::format("{} failed", call.command));
    }
}

// Runs to completion before returning, so a reference to the slot is enough here, unlike the copy
// the task path makes.
template <class Args>
void run_inline_command(host::Invocation& call, Reader<Args> read, InlineBody<Args> CommandBodies::*slot)
{
    try {
        ArgReader reader(call.command, call.args_json);
        auto args = read(reader);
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

// One table row: the exact command name and the template instance that reads its arguments and
// runs its body.
struct Command {
    std::string_view name;
    void (*dispatch)(host::Invocation&);
};

template <class Args, Reader<Args> Read, TaskBody<Args> CommandBodies::*Slot> void dispatch_task(host::Invocation& call)
{
    // The task owns the call from here; the dispatcher keeps no handle and never waits.
    std::string name = "command " + call.command;
    // After this move the caller's Invocation is left moved-from; the spawned task is named, for
    // example, "command history".
    runtime::spawn(std::move(name), run_task_command<Args>(std::move(call), Read, Slot));
}

// Awaits each queued command to the end before taking the next, which is what keeps the feed
// commands in call order. A receive that yields nothing ends the runner.
asio::awaitable<void> run_in_order(runtime::Receiver<asio::awaitable<void>> commands)
{
    for (;;) {
        auto next = commands.receive();
        std::optional<asio::awaitable<void>> command = co_await std::move(next);
        if (!command)
            co_return;
        co_await std::move(*command);
    }
}

// The queue of the commands that run one after another, and its one runner, started on first use.
// Never freed: the runner may still be waiting when the process ends.
runtime::Sender<asio::awaitable<void>>& ordered_commands()
{
    // A function-local static is initialised once, even under concurrent first calls, so exactly
    // one runner is spawned, at the first subscribe, unsubscribe or restart_feed.
    static auto* const queue = [] {
        auto [sender, receiver] = runtime::make_channel<asio::awaitable<void>>();
        runtime::spawn("ordered commands", run_in_order(std::move(receiver)));
        return new runtime::Sender<asio::awaitable<void>>(std::move(sender));
    }();
    return *queue;
}

// The feed commands run one at a time in the order the page called them (the dispatcher runs on
// the main thread, in call order): run as tasks of their own, an unsubscribe could overtake its
// subscribe and leave a feed running for ever.
template <class Args, Reader<Args> Read, TaskBody<Args> CommandBodies::*Slot>
void dispatch_in_order(host::Invocation& call)
{
    // The awaitable is lazy: argument reading and the body start only when the runner reaches it,
    // not when it is queued.
    ordered_commands().send(run_task_command<Args>(std::move(call), Read, Slot));
}

template <class Args, Reader<Args> Read, InlineBody<Args> CommandBodies::*Slot>
void dispatch_inline(host::Invocation& call)
{
    // Runs immediately, before invoke_handler returns, on the dispatcher's own thread.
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
    { "subscribe", dispatch_in_order<SubscribeArgs, read_subscribe, &CommandBodies::subscribe> },
    { "unsubscribe", dispatch_in_order<SubscribeArgs, read_subscribe, &CommandBodies::unsubscribe> },
    { "restart_feed", dispatch_in_order<RestartFeedArgs, read_restart_feed, &CommandBodies::restart_feed> },
    { "gateway_info", dispatch_task<NoArgs, read_none, &CommandBodies::gateway_info> },
    { "open_tws", dispatch_task<NoArgs, read_none, &CommandBodies::open_tws> },
    { "pick_folder", dispatch_task<NoArgs, read_none, &CommandBodies::pick_folder> },
    { "update_check", dispatch_task<NoArgs, read_none, &CommandBodies::update_check> },
    { "update_install", dispatch_task<NoArgs, read_none, &CommandBodies::update_install> },
    { "save_snapshot", dispatch_inline<SaveSnapshotArgs, read_save_snapshot, &CommandBodies::save_snapshot> },
    { "show_snapshot", dispatch_inline<ShowSnapshotArgs, read_show_snapshot, &CommandBodies::show_snapshot> },
    { "open_url", dispatch_inline<OpenUrlArgs, read_open_url, &CommandBodies::open_url> },
} };

// Built at compile time from the table, so command_names always lists the same names in the same
// order.
constexpr auto names = [] {
    std::array<std::string_view, commands.size()> all {};
    for (std::size_t i = 0; i < commands.size(); ++i)
        all[i] = commands[i].name;
    return all;
}();

// Only three slots are filled here; the others stay empty until start-up assigns them.
CommandBodies initial_bodies()
{
    CommandBodies bodies;
    bodies.get_settings = [](NoArgs, CommandCall) { return get_settings(app_state()); };
    bodies.save_settings = [](SettingsArgs args, CommandCall) {
        return save_settings(app_state(), std::move(args.settings));
    };
    // With no opener, an allowed link gets "open_url is not available yet", while a link outside
    // the prefix is still refused first.
    bodies.open_url = open_url_body(nullptr);
    return bodies;
}

} // namespace

CommandBodies& command_bodies()
{
    // Filled by initial_bodies on the first call to this function; later assignments change this
    // one shared record.
    static CommandBodies bodies = initial_bodies();
    return bodies;
}

std::span<const std::string_view> command_names() { return names; }

// A linear scan of the table with case-sensitive comparison. On no match the call is left
// untouched, so the host can still answer it.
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
    // The JSON text null, the reply on success.
    return "null";
}

InlineBody<OpenUrlArgs> open_url_body(UrlOpener opener)
{
    // The lambda owns the moved opener and always checks against the build-time prefix.
    return
        [opener = std::move(opener)](OpenUrlArgs args, CommandCall) { return open_url(args.url, url_prefix, opener); };
}

} // namespace pemola::app
