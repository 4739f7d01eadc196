#pragma once
// The command contract's argument side: the records each command body receives, already read and
// checked, and the reader that turns a call's JSON argument object into them.
//
// Reading rules: keys a command does not name are ignored; a required string must be a JSON string
// (null refused), a required boolean true or false; an optional argument that is absent or null is
// not given. The first argument that fails ends the call with
//   "invalid args `{key}` for command `{command}`: {reason}"
// where the reason is "command {command} missing required key {key}" for an absent required key,
// and otherwise a description of the fault beginning "invalid type: " or "invalid value: ".

#include "common/connection_settings.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pemola::app {

using common::Settings;
using Json = nlohmann::ordered_json;

// A body's answer: compact JSON text on success, or the error text sent as the call's rejection.
using CommandResult = std::expected<std::string, std::string>;

// What the host hands a body besides its JSON arguments.
struct CommandCall {
    std::string command;
    std::string window_label; // the calling window, "main" or "pop-<id>"
};

struct NoArgs { };
struct SettingsArgs {
    Settings settings;
};
struct BarsArgs { // cached, history
    std::string symbol;
    std::string tf;
    bool ext = false;
};
struct SymbolArgs { // get_levels, fills
    std::string symbol;
};
struct SubscribeArgs { // subscribe, unsubscribe
    std::string symbol;
    bool chart = false; // not given counts as false
};
struct RestartFeedArgs {
    std::string symbol;
    std::string why;
};
struct SaveSnapshotArgs {
    std::string name;
    std::string data;
    std::optional<std::string> place;
    std::optional<std::string> dir;
};
struct ShowSnapshotArgs {
    std::string path;
};
struct OpenUrlArgs {
    std::string url;
};

class ArgReader {
public:
    // `args_json` is the call's argument object as JSON text; none, or text that is not an object,
    // reads as {}.
    ArgReader(std::string_view command, const std::optional<std::string>& args_json);

    std::expected<std::string, std::string> required_string(std::string_view key) const;
    std::expected<bool, std::string> required_bool(std::string_view key) const;
    std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
    std::expected<std::optional<bool>, std::string> optional_bool(std::string_view key) const;
    // A `Settings` object (the four keys, any order) or an array of the four values in key order.
    std::expected<Settings, std::string> required_settings(std::string_view key) const;

private:
    const Json* find(std::string_view key) const;
    std::string invalid(std::string_view key, std::string_view reason) const;

    std::string m_command;
    Json m_args;
};

// The reason text for a JSON value of the wrong type: "invalid type: integer `5`, expected a string".
std::string invalid_type(const Json& value, std::string_view expected);

// Reads a `Settings` record from a JSON object or four-element array, checking types and ranges;
// the error is the reason text ("missing field `port`", "invalid value: integer `70000`, expected
// u16", ...).
std::expected<Settings, std::string> settings_from_json(const Json& value);

} // namespace pemola::app
