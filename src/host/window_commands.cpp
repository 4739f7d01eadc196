// The commands the host answers itself: the version and the window facility, one row each.
#include "host_internal.h"

#include "common/json_writer.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace pemola::host::detail {

namespace {

// A call's argument object, read leniently: a key that is absent or of another type reads as
// not given.
struct WindowArgs {
    nlohmann::json json = nlohmann::json::object();

    std::string text(const char* key) const
    {
        auto it = json.find(key);
        return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    std::optional<int> number(const char* key) const
    {
        auto it = json.find(key);
        if (it == json.end() || !it->is_number())
            return std::nullopt;
        double value = it->get<double>();
        if (!(value > -100000 && value < 100000))
            return std::nullopt;
        return static_cast<int>(value);
    }

    bool flag(const char* key) const { return json.value(key, false); }
};

using WindowCommand = void (*)(HostWindow& caller, const WindowArgs& args, Reply& reply);

void version(HostWindow&, const WindowArgs&, Reply& reply) { reply.ok(common::json_string(state().config.version)); }

void create(HostWindow&, const WindowArgs& args, Reply& reply)
{
    WindowConfig config;
    config.label = args.text("label");
    std::string url = args.text("url");
    while (url.starts_with("/"))
        url.erase(0, 1);
    if (!config.label.starts_with("pop-"))
        return reply.error("a new window's label must begin with \"pop-\"");
    // Only pages of our own: a relative reference without a scheme or an authority.
    if (url.empty() || url.find(':') != std::string::npos || url.find('\\') != std::string::npos)
        return reply.error("a new window must show the app's own page");
    config.url = url;
    config.title = args.text("title");
    config.width = args.number("width").value_or(800);
    config.height = args.number("height").value_or(600);
    config.min_width = args.number("minWidth").value_or(0);
    config.min_height = args.number("minHeight").value_or(0);
    if (!args.flag("center") && args.number("x") && args.number("y")) {
        config.x = args.number("x");
        config.y = args.number("y");
    }
    auto made = create_window(config);
    if (made)
        reply.ok("null");
    else
        reply.error(made.error());
}

void set_title(HostWindow& caller, const WindowArgs& args, Reply& reply)
{
    gtk_window_set_title(GTK_WINDOW(caller.window), args.text("title").c_str());
    reply.ok("null");
}

void close(HostWindow& caller, const WindowArgs&, Reply& reply)
{
    reply.ok("null");
    close_window(caller.label);
}

void request_attention(HostWindow& caller, const WindowArgs&, Reply& reply)
{
    gtk_window_set_urgency_hint(GTK_WINDOW(caller.window), TRUE);
    reply.ok("null");
}

constexpr std::array<std::pair<std::string_view, WindowCommand>, 5> window_commands { {
    { "plugin:app|version", version },
    { "plugin:window|create", create },
    { "plugin:window|set_title", set_title },
    { "plugin:window|close", close },
    { "plugin:window|request_attention", request_attention },
} };

} // namespace

bool window_command(
    HostWindow& caller, const std::string& command, const std::optional<std::string>& args_json, Reply& reply)
{
    if (!command.starts_with("plugin:"))
        return false;
    if (caller.label != "main" && !caller.label.starts_with("pop-")) {
        reply.error(command + " not allowed");
        return true;
    }
    WindowArgs args;
    if (args_json) {
        args.json = nlohmann::json::parse(*args_json, nullptr, false);
        if (!args.json.is_object()) {
            reply.error("invalid arguments for " + command);
            return true;
        }
    }
    for (const auto& [name, run] : window_commands) {
        if (name == command) {
            run(caller, args, reply);
            return true;
        }
    }
    reply.error("Command " + command + " not found");
    return true;
}

} // namespace pemola::host::detail
