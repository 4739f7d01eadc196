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
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", common::json_number(value.get<double>()));
    case Json::value_t::string: return "string " + common::json_string(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

std::expected<std::string, std::string> read_string(const Json& value)
{
    if (!value.is_string())
        return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

// An integer of the range [low, high]; fractions, exponents and strings are refused.
std::expected<std::int64_t, std::string> read_integer(const Json& value, std::int64_t low, std::int64_t high, std::string_view type_name)
{
    std::string expected(type_name);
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

// The Settings fields in key order, each with its reader.
struct Field {
    std::string_view key;
    std::expected<void, std::string> (*read)(const Json&, Settings&);
};

constexpr std::array<Field, 4> settings_fields { {
    { "source",
        [](const Json& v, Settings& s) -> std::expected<void, std::string> {
            auto text = read_string(v);
            if (!text)
                return std::unexpected(text.error());
            s.source = std::move(*text);
            return {};
        } },
    { "host",
        [](const Json& v, Settings& s) -> std::expected<void, std::string> {
            auto text = read_string(v);
            if (!text)
                return std::unexpected(text.error());
            s.host = std::move(*text);
            return {};
        } },
    { "port",
        [](const Json& v, Settings& s) -> std::expected<void, std::string> {
            auto port = read_integer(v, 0, std::numeric_limits<std::uint16_t>::max(), "u16");
            if (!port)
                return std::unexpected(port.error());
            s.port = static_cast<std::uint16_t>(*port);
            return {};
        } },
    { "client_id",
        [](const Json& v, Settings& s) -> std::expected<void, std::string> {
            auto id = read_integer(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
            if (!id)
                return std::unexpected(id.error());
            s.client_id = static_cast<std::int32_t>(*id);
            return {};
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
        if (value.size() != settings_fields.size())
            return std::unexpected(fmt::format("invalid length {}, expected struct Settings with 4 elements", value.size()));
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
    for (const auto& [key, member] : value.items()) {
        for (std::size_t i = 0; i < settings_fields.size(); ++i) {
            if (key != settings_fields[i].key)
                continue;
            if (auto read = settings_fields[i].read(member, settings); !read)
                return std::unexpected(read.error());
            seen[i] = true;
        }
    }
    for (std::size_t i = 0; i < settings_fields.size(); ++i)
        if (!seen[i])
            return std::unexpected(fmt::format("missing field `{}`", settings_fields[i].key));
    return settings;
}

ArgReader::ArgReader(std::string_view command, const std::optional<std::string>& args_json)
    : m_command(command)
{
    if (args_json) {
        Json parsed = Json::parse(*args_json, nullptr, false);
        if (parsed.is_object())
            m_args = std::move(parsed);
    }
}

const Json* ArgReader::find(std::string_view key) const
{
    if (!m_args.is_object())
        return nullptr;
    auto found = m_args.find(std::string(key));
    return found == m_args.end() ? nullptr : &*found;
}

std::string ArgReader::invalid(std::string_view key, std::string_view reason) const
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason);
}

std::expected<std::string, std::string> ArgReader::required_string(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", m_command, key)));
    if (!value->is_string())
        return std::unexpected(invalid(key, invalid_type(*value, "a string")));
    return value->get<std::string>();
}

std::expected<bool, std::string> ArgReader::required_bool(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", m_command, key)));
    if (!value->is_boolean())
        return std::unexpected(invalid(key, invalid_type(*value, "a boolean")));
    return value->get<bool>();
}

std::expected<std::optional<std::string>, std::string> ArgReader::optional_string(std::string_view key) const
{
    const Json* value = find(key);
    if (!value || value->is_null())
        return std::optional<std::string> {};
    if (!value->is_string())
        return std::unexpected(invalid(key, invalid_type(*value, "a string")));
    return value->get<std::string>();
}

std::expected<std::optional<bool>, std::string> ArgReader::optional_bool(std::string_view key) const
{
    const Json* value = find(key);
    if (!value || value->is_null())
        return std::optional<bool> {};
    if (!value->is_boolean())
        return std::unexpected(invalid(key, invalid_type(*value, "a boolean")));
    return value->get<bool>();
}

std::expected<Settings, std::string> ArgReader::required_settings(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", m_command, key)));
    auto settings = settings_from_json(*value);
    if (!settings)
        return std::unexpected(invalid(key, settings.error()));
    return settings;
}

} // namespace pemola::app
