#include "app/settings.h"

#include "broker/shared_connection.h"
#include "common/atomic_file.h"
#include "common/json_writer.h"
#include "common/log.h"
#include "events/events.h"
#include "market/source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

namespace pemola::app {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

} // namespace

std::string settings_json(const Settings& settings)
{
    std::string out = "{\n  \"source\": ";
    common::append_json_string(out, settings.source);
    out += ",\n  \"host\": ";
    common::append_json_string(out, settings.host);
    out += ",\n  \"port\": ";
    common::append_json_unsigned(out, settings.port);
    out += ",\n  \"client_id\": ";
    common::append_json_integer(out, settings.client_id);
    out += "\n}";
    return out;
}

std::string settings_reply_json(const Settings& settings)
{
    common::JsonWriter reply;
    reply.begin_object()
        .field("source", settings.source)
        .field("host", settings.host)
        .field("port", settings.port)
        .field("client_id", settings.client_id)
        .end_object();
    return reply.take();
}

std::optional<Settings> parse_settings_file(std::string_view text)
{
    // The JSON reader would skip a byte-order mark; the file format does not allow one.
    if (text.starts_with(byte_order_mark))
        return std::nullopt;
    // The JSON reader takes a NUL byte for the end of its input and would skip whatever follows;
    // a NUL is valid nowhere in JSON text.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    bool duplicate_key = false;
    std::set<std::string> top_level_keys;
    Json::parser_callback_t watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && !top_level_keys.insert(parsed.get<std::string>()).second)
            duplicate_key = true;
        // No field holds a container, so what lies inside a container below the top level is never
        // needed: it is left out rather than built. A deeply nested value would otherwise be copied
        // recursively as the top-level object grows, and could exhaust the stack. The container
        // itself stays, so a field given as one is still refused and the array form keeps its length.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) && depth >= 2)
            return false;
        return true;
    };
    Json value = Json::parse(text, watch_keys, false);
    if (value.is_discarded() || duplicate_key)
        return std::nullopt;
    auto settings = settings_from_json(value);
    if (!settings)
        return std::nullopt;
    return *settings;
}

std::expected<void, std::string> write_settings_file(const std::filesystem::path& path, const Settings& settings)
{
    auto written = common::replace_file(path, settings_json(settings));
    if (!written)
        return std::unexpected(written.error().message());
    return {};
}

Settings load_settings(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Settings {};
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return Settings {};
    std::optional<Settings> loaded = parse_settings_file(text);
    if (!loaded)
        return Settings {};
    // IB Gateway's API ports are rewritten to the matching TWS ports.
    if (loaded->port == 4001 || loaded->port == 4002) {
        loaded->port = loaded->port == 4001 ? 7496 : 7497;
        // The corrected port holds for this run either way.
        if (auto written = write_settings_file(path, *loaded); !written)
            common::log_once(
                path.string() + " write", "settings", "cannot write " + path.string() + ": " + written.error());
    }
    return *loaded;
}

asio::awaitable<CommandResult> get_settings(App& app)
{
    auto settings = co_await app.settings.lock();
    Settings current = *settings;
    settings.unlock();
    co_return settings_reply_json(current);
}

asio::awaitable<CommandResult> save_settings(App& app, Settings next)
{
    // Disk first: when it fails, nothing else changes.
    std::error_code error;
    std::filesystem::create_directories(app.settings_path.parent_path(), error);
    if (error)
        co_return std::unexpected(error.message());
    if (auto written = write_settings_file(app.settings_path, next); !written)
        co_return std::unexpected(written.error());

    // One lock at a time, in the order settings, connection, feeds.
    {
        auto settings = co_await app.settings.lock();
        *settings = next;
    }
    std::shared_ptr<market::Connection> old_connection;
    {
        auto slot = co_await app.connection.lock();
        old_connection = std::exchange(*slot, nullptr);
    }
    {
        auto feeds = co_await app.feeds.lock();
        for (auto& [symbol, feed] : *feeds)
            feed.task.abort();
        feeds->clear();
    }
    auto closing = broker::shut_down(std::move(old_connection));
    co_await std::move(closing);

    broker::Context broker = broker_context(app);
    broker.last_failure->clear();
    if (market::is_sim(next)) {
        events::emit_status("ok", "Sim prices (made up)");
    } else {
        auto connecting = broker::ensure_connection(broker);
        // The outcome reaches the page through the status events alone.
        (void)co_await std::move(connecting);
    }
    co_return "null";
}

} // namespace pemola::app
