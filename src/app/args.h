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

// Reads a call's arguments field by field. A read that fails marks the reader failed and keeps the
// first failure's text; every read gives a neutral value from then on, so a reader reads every
// field of its record and checks once, in finish().
class ArgReader {
public:
    // `args_json` is the call's argument object as JSON text; none, or text that is not an object,
    // reads as {}.
    ArgReader(std::string_view command, const std::optional<std::string>& args_json);

    std::string string(std::string_view key);
    bool boolean(std::string_view key);
    std::optional<std::string> optional_string(std::string_view key);
    std::optional<bool> optional_boolean(std::string_view key);
    // A `Settings` object (the four keys, any order) or an array of the four values in key order.
    Settings settings(std::string_view key);

    // The record read, or the first failure.
    template <class Args> std::expected<Args, std::string> finish(Args args) const
    {
        if (m_failure)
            return std::unexpected(*m_failure);
        return args;
    }

private:
    // The value at `key` for a read: nothing when the reader has failed already, or when the key is
    // absent and `required` (which fails the reader).
    const Json* find(std::string_view key, bool required);
    void fail(std::string_view key, std::string_view reason);

    std::string m_command;
    Json m_args;
    std::optional<std::string> m_failure;
};

// The reason text for a JSON value of the wrong type: "invalid type: integer `5`, expected a string".
std::string invalid_type(const Json& value, std::string_view expected);

// Reads a `Settings` record from a JSON object or four-element array, checking types and ranges;
// the error is the reason text ("missing field `port`", "invalid value: integer `70000`, expected
// u16", ...).
std::expected<Settings, std::string> settings_from_json(const Json& value);

} // namespace pemola::app
