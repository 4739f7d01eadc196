#pragma once
// The command dispatcher: the single entry point for the page's own commands. It matches the name
// exactly against the command table, reads and checks the arguments, runs the body inline on the
// main thread (open_url, save_snapshot, show_snapshot) or as a task on the workers (all others),
// and sends exactly one reply per call: the body's JSON value, or its error text. An exception in a
// body becomes an error reply with its message.
//
// Bodies live in a registration table, so later work plugs a body in by assigning its slot at
// start-up, before the first call, without touching the dispatcher. A slot still empty answers
// "{command} is not available yet".

#include "app/args.h"
#include "host/invocation.h"

#include <asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace pemola::app {

template <class Args> using TaskBody = std::function<asio::awaitable<CommandResult>(Args, CommandCall)>;
template <class Args> using InlineBody = std::function<CommandResult(Args, CommandCall)>;

struct CommandBodies {
    // Task commands.
    TaskBody<NoArgs> get_settings;
    TaskBody<SettingsArgs> save_settings;
    TaskBody<BarsArgs> cached;
    TaskBody<BarsArgs> history;
    TaskBody<SymbolArgs> get_levels;
    TaskBody<SymbolArgs> fills;
    TaskBody<SubscribeArgs> subscribe;
    TaskBody<SubscribeArgs> unsubscribe;
    TaskBody<RestartFeedArgs> restart_feed;
    TaskBody<NoArgs> gateway_info;
    TaskBody<NoArgs> open_tws;
    TaskBody<NoArgs> pick_folder;
    TaskBody<NoArgs> update_check;
    TaskBody<NoArgs> update_install;
    // Inline commands, run on the main thread.
    InlineBody<SaveSnapshotArgs> save_snapshot;
    InlineBody<ShowSnapshotArgs> show_snapshot;
    InlineBody<OpenUrlArgs> open_url;
};

// The process-wide table. It starts with get_settings and save_settings (on app_state()) and
// open_url without an opener; start-up assigns the rest, and open_url's opener, before the first
// call.
CommandBodies& command_bodies();

// Handles one call from a page. False for a name that is not one of the table's (matched byte for
// byte, case-sensitive): the call is left to the host, which answers "Command {} not found".
bool invoke_handler(host::Invocation& call);

// Every command name, in table order.
std::span<const std::string_view> command_names();

// open_url: hands a link to the desktop's default handler, but only a link that begins, byte for
// byte, with the allowed prefix (the makers' web site root, fixed at build time); any other gets
// "That link isn't allowed". Replies null, or the opener's error text.
using UrlOpener = std::function<std::expected<void, std::string>(const std::string& url)>;
std::string_view allowed_url_prefix();
CommandResult open_url(const std::string& url, std::string_view allowed_prefix, const UrlOpener& opener);
InlineBody<OpenUrlArgs> open_url_body(UrlOpener opener);

} // namespace pemola::app
