#include "app/shell_commands.h"

#include "app/app.h"
#include "app/dispatcher.h"
#include "app/snapshot.h"
#include "app/tws_finder.h"
#include "broker/shared_connection.h"
#include "common/json_writer.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

#include <exception>
#include <optional>

namespace pemola::app {

namespace {

constexpr const char* folder_dialog_title = "Save snapshots to";

// Runs a blocking job on the pool; a job that ends abnormally answers a text saying so.
template <class F> asio::awaitable<CommandResult> on_pool(const char* what, F job)
{
    try {
        auto work = runtime::run_blocking(std::move(job));
        co_return co_await std::move(work);
    } catch (const std::exception& error) {
        co_return std::unexpected(std::string(what) + " failed: " + error.what());
    }
}

CommandResult null_or_error(std::expected<void, std::string> done)
{
    if (!done)
        return std::unexpected(done.error());
    return std::string("null");
}

asio::awaitable<CommandResult> gateway_info_body(NoArgs, CommandCall)
{
    Settings settings;
    {
        auto lock = app_state().settings.lock();
        auto guard = co_await std::move(lock);
        settings = *guard;
    }
    std::optional<GatewayInfo> info;
    auto job = on_pool("looking for TWS", [settings, &info]() -> CommandResult {
        info = gateway_info(settings.source, settings.host, settings.port);
        return to_json(*info);
    });
    CommandResult answer = co_await std::move(job);
    // The configured port answers: a connection waiting to reconnect need not sit out its pause.
    if (info && info->up)
        broker::reconnect_now(app_state().connection);
    co_return answer;
}

asio::awaitable<CommandResult> open_tws_body(NoArgs, CommandCall)
{
    auto job = on_pool("starting TWS", [] { return null_or_error(launch_tws()); });
    co_return co_await std::move(job);
}

// No thread waits while the dialog is open: the answer comes back through a channel.
asio::awaitable<CommandResult> pick_folder_body(FolderPicker pick_folder, CommandCall call)
{
    auto [sender, receiver] = runtime::make_channel<std::optional<std::string>>();
    pick_folder(call.window_label, folder_dialog_title,
        [sender = std::move(sender)](std::optional<std::string> folder) { sender.send(std::move(folder)); });
    auto receiving = receiver.receive();
    std::optional<std::optional<std::string>> answer = co_await std::move(receiving);
    if (!answer)
        co_return std::unexpected(std::string("the folder dialog closed without an answer"));
    // A folder name that is not UTF-8 would reach the page as another name, one that names no
    // folder, and snapshots would quietly go elsewhere: it counts as no choice.
    if (!*answer || !common::is_valid_utf8(**answer))
        co_return std::string("null");
    co_return common::json_string(**answer);
}

CommandResult save_snapshot_body(SaveSnapshotArgs args, CommandCall)
{
    auto path = save_snapshot(args.name, args.data, args.place, args.dir);
    if (!path)
        return std::unexpected(path.error());
    return common::json_string(*path);
}

CommandResult show_snapshot_body(ShowSnapshotArgs args, CommandCall) { return null_or_error(show_snapshot(args.path)); }

} // namespace

void register_shell_commands(FolderPicker pick_folder, UrlOpener open_url)
{
    auto& bodies = command_bodies();
    bodies.gateway_info = gateway_info_body;
    bodies.open_tws = open_tws_body;
    bodies.pick_folder = [pick_folder = std::move(pick_folder)](
                             NoArgs, CommandCall call) { return pick_folder_body(pick_folder, std::move(call)); };
    bodies.save_snapshot = save_snapshot_body;
    bodies.show_snapshot = show_snapshot_body;
    bodies.open_url = open_url_body(std::move(open_url));
}

} // namespace pemola::app
