// The commands the host answers itself: the version and the window facility, one row each.
#include "host_internal.h"

#include "common/json_writer.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace pemola::host::detail {

namespace {

// A call's argument object. A key that is absent or null reads as not given; a key of another type
// than the command expects is kept as the call's first fault, which the command answers before it
// does anything.
struct WindowArgs {
    std::string command;
    nlohmann::json json = nlohmann::json::object();
    mutable std::optional<std::string> fault;

    const nlohmann::json* given(
        const char* key, bool (nlohmann::json::*is_type)() const noexcept, const char* expected) const
    {
        auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return nullptr;
        if ((*it.*is_type)())
            return &*it;
        if (!fault)
            fault = "invalid args `" + std::string(key) + "` for command `" + command +
                "`: invalid type: " + it->type_name() + ", expected " + expected;
        return nullptr;
    }

    std::string text(const char* key) const
    {
        auto* value = given(key, &nlohmann::json::is_string, "a string");
        return value ? value->get<std::string>() : std::string();
    }

    // Whole pixels; a value beyond the screen's reach reads as not given.
    std::optional<int> number(const char* key) const
    {
        auto* value = given(key, &nlohmann::json::is_number, "a number");
        if (!value)
            return std::nullopt;
        double pixels = value->get<double>();
        if (!(pixels > -100000 && pixels < 100000))
            return std::nullopt;
        return static_cast<int>(pixels);
    }

    bool flag(const char* key) const
    {
        auto* value = given(key, &nlohmann::json::is_boolean, "a boolean");
        return value && value->get<bool>();
    }
};

// "pop-" and then letters, digits, "-" and "_".
bool pop_out_label(std::string_view label)
{
    constexpr std::string_view prefix = "pop-";
    if (!label.starts_with(prefix) || label.size() == prefix.size())
        return false;
    for (char c : label.substr(prefix.size())) {
        bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

using WindowCommand = void (*)(HostWindow& caller, const WindowArgs& args, Reply& reply);

void version(HostWindow&, const WindowArgs&, Reply& reply) { reply.ok(common::json_string(state().config.version)); }

void create(HostWindow&, const WindowArgs& args, Reply& reply)
{
    WindowConfig config;
    config.label = args.text("label");
    std::string url = args.text("url");
    config.title = args.text("title");
    config.width = args.number("width").value_or(800);
    config.height = args.number("height").value_or(600);
    config.min_width = args.number("minWidth").value_or(0);
    config.min_height = args.number("minHeight").value_or(0);
    const bool center = args.flag("center");
    const auto x = args.number("x");
    const auto y = args.number("y");
    if (args.fault)
        return reply.error(*args.fault);
    while (url.starts_with("/"))
        url.erase(0, 1);
    if (!pop_out_label(config.label))
        return reply.error(
            "a new window's label must begin with \"pop-\" and hold only letters, digits, \"-\" and \"_\"");
    // Only pages of our own: a relative reference without a scheme or an authority.
    if (url.empty() || url.find(':') != std::string::npos || url.find('\\') != std::string::npos)
        return reply.error("a new window must show the app's own page");
    config.url = url;
    if (!center && x && y) {
        config.x = x;
        config.y = y;
    }
    auto made = create_window(config);
    if (made)
        reply.ok("null");
    else
        reply.error(made.error());
}

void set_title(HostWindow& caller, const WindowArgs& args, Reply& reply)
{
    std::string title = args.text("title");
    if (args.fault)
        return reply.error(*args.fault);
    gtk_window_set_title(GTK_WINDOW(caller.window), title.c_str());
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

// The labels of the windows open now. A window that is closing is hidden and waits only for its
// page's clean-up, so it is no longer one of them; one whose page is still loading is.
void labels(HostWindow&, const WindowArgs&, Reply& reply)
{
    auto open = nlohmann::json::array();
    for (const auto& [label, window] : state().windows) {
        if (!window->closing)
            open.push_back(label);
    }
    reply.ok(open.dump());
}

constexpr std::array<std::pair<std::string_view, WindowCommand>, 6> window_commands { {
    { "plugin:app|version", version },
    { "plugin:window|create", create },
    { "plugin:window|set_title", set_title },
    { "plugin:window|close", close },
    { "plugin:window|request_attention", request_attention },
    { "plugin:window|labels", labels },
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
    WindowArgs args { command };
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
