/*
 * Reads command arguments and connection settings out of JSON, with reason texts such as "invalid
 * type: boolean `true`, expected a string". ArgReader parses the args text once and treats
 * anything but an object as empty. Its getters return a default on any problem and keep only the
 * first failure, so a command can read every key and check once. Settings come either as a
 * four-element array in key order or as an object naming all four keys, and settings_fields serves
 * both forms.
 */
#include "app/args.h"

#include "common/json_writer.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>

namespace pemola::app {

namespace {

// How a value is named in reason texts.
std::string describe(const Json& value)
{
    // Strings are quoted through json_string, so the reason shows the value as JSON text; numbers
    // show their value, while arrays and objects show only their kind.
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", common::json_number(value.get<double>()));
    case Json::value_t::string:
        return "string " + common::json_string(value.get_ref<const std::string&>());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

std::expected<std::string, std::string> read_string(const Json& value)
{
    if (!value.is_string())
        return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

// An integer of the range [low, high]; fractions, exponents and strings are refused.
std::expected<std::int64_t, std::string> read_integer(
    const Json& value, std::int64_t low, std::int64_t high, std::string_view type_name)
{
    std::string expected(type_name);
    // is_number_integer also holds for unsigned values, so the unsigned case is tested first. Only
    // the upper bound is checked here, which relies on low being at most zero, as in both callers.
    // For example, port 70000 gives "invalid value: integer `70000`, expected u16".
    if (value.is_number_unsigned()) {
        std::uint64_t v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(high))
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", v, expected));
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) {
        std::int64_t v = value.get<std::int64_t>();
        if (v < low || v > high)
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", v, expected));
        return v;
    }
    return std::unexpected(invalid_type(value, expected));
}

// Puts a value that was read into its field, or passes the failure on.
template <class Field, class Value>
std::expected<void, std::string> store(std::expected<Value, std::string> read, Field& field)
{
    if (!read)
        return std::unexpected(std::move(read.error()));
    // The cast narrows only values the reader already held to the field's range, such as an int64
    // into a u16 port.
    field = static_cast<Field>(std::move(*read));
    return {};
}

// The Settings fields in key order, each with its reader.
struct Field {
    std::string_view key;
    std::expected<void, std::string> (*read)(const Json&, Settings&);
};

// The order here is the positional order of the array form, so reordering entries changes what
// each array element means.
constexpr std::array<Field, 4> settings_fields { {
    { "source", [](const Json& v, Settings& s) { return store(read_string(v), s.source); } },
    { "host", [](const Json& v, Settings& s) { return store(read_string(v), s.host); } },
    { "port",
        [](const Json& v, Settings& s) {
            return store(read_integer(v, 0, std::numeric_limits<std::uint16_t>::max(), "u16"), s.port);
        } },
    { "client_id",
        [](const Json& v, Settings& s) {
            using Limits = std::numeric_limits<std::int32_t>;
            return store(read_integer(v, Limits::min(), Limits::max(), "i32"), s.client_id);
        } },
} };

} // namespace

std::string invalid_type(const Json& value, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::expected<Settings, std::string> settings_from_json(const Json& value)
{
    Settings settings;
    if (value.is_array()) {
        // The array form must be exactly four long and is read by position; the first bad element
        // stops the read.
        if (value.size() != settings_fields.size())
            return std::unexpected(
                fmt::format("invalid length {}, expected struct Settings with 4 elements", value.size()));
        for (std::size_t i = 0; i < settings_fields.size(); ++i)
            if (auto read = settings_fields[i].read(value[i], settings); !read)
                return std::unexpected(read.error());
        return settings;
    }
    if (!value.is_object())
        return std::unexpected(invalid_type(value, "struct Settings"));
    // Faults in the members present come first, in the order they appear; then the first absent
    // field in key order.
    std::array<bool, 4> seen {};
    // Keys that match no field are ignored; a field's reader runs only when its key is present.
    for (const auto& [key, member] : value.items()) {
        for (std::size_t i = 0; i < settings_fields.size(); ++i) {
            if (key != settings_fields[i].key)
                continue;
            if (auto read = settings_fields[i].read(member, settings); !read)
                return std::unexpected(read.error());
            seen[i] = true;
        }
    }
    // For example, {"source":"x","host":"h"} passes the loop and then fails with "missing field
    // `port`".
    for (std::size_t i = 0; i < settings_fields.size(); ++i)
        if (!seen[i])
            return std::unexpected(fmt::format("missing field `{}`", settings_fields[i].key));
    return settings;
}

ArgReader::ArgReader(std::string_view command, const std::optional<std::string>& args_json) : m_command(command)
{
    if (args_json) {
        // Parsing with exceptions off turns malformed text into a discarded value, which is not an
        // object, so m_args keeps its initial value and every required key is then reported
        // missing.
        Json parsed = Json::parse(*args_json, nullptr, false);
        if (parsed.is_object())
            m_args = std::move(parsed);
    }
}

const Json* ArgReader::find(std::string_view key, bool required)
{
    // After the first failure every lookup returns null, so later getters only return defaults and
    // cannot replace the first reason.
    if (m_failure)
        return nullptr;
    if (m_args.is_object()) {
        if (auto found = m_args.find(std::string(key)); found != m_args.end())
            return &*found;
    }
    if (required)
        fail(key, fmt::format("command {} missing required key {}", m_command, key));
    return nullptr;
}

void ArgReader::fail(std::string_view key, std::string_view reason)
{
    // Only the first reason is kept, wrapped with the key and the command name.
    if (!m_failure)
        m_failure = fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason);
}

std::string ArgReader::string(std::string_view key)
{
    const Json* value = find(key, true);
    if (value && !value->is_string())
        fail(key, invalid_type(*value, "a string"));
    // A missing or mistyped key yields an empty string, with the reason left in m_failure.
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

bool ArgReader::boolean(std::string_view key)
{
    const Json* value = find(key, true);
    if (value && !value->is_boolean())
        fail(key, invalid_type(*value, "a boolean"));
    // A missing or non-boolean value reads as false.
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<std::string> ArgReader::optional_string(std::string_view key)
{
    const Json* value = find(key, false);
    // An explicit null counts as absent, not as a type error.
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string()) {
        fail(key, invalid_type(*value, "a string"));
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<bool> ArgReader::optional_boolean(std::string_view key)
{
    const Json* value = find(key, false);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_boolean()) {
        fail(key, invalid_type(*value, "a boolean"));
        return std::nullopt;
    }
    return value->get<bool>();
}

Settings ArgReader::settings(std::string_view key)
{
    const Json* value = find(key, true);
    // A missing key has already been recorded by find, so the default Settings is only a
    // placeholder.
    if (!value)
        return Settings {};
    auto settings = settings_from_json(*value);
    if (!settings) {
        // The settings reason, such as "missing field `host`", is kept under this argument's key.
        fail(key, settings.error());
        return Settings {};
    }
    return *settings;
}

} // namespace pemola::app
