/*
 * Turns a manifest body into an UpdateManifest, a ManifestFault whose text names the first
 * problem, or NotJson. read_manifest rejects a byte order mark and unparseable text, then
 * ManifestReader walks the members, reading URLs and platform entries through its static helpers,
 * and checks the rules that span several fields only after the walk. described and invalid_type
 * build the failure texts.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace pemola::update {
namespace {

using Json = nlohmann::json;

// The found value as the failure texts describe it: "integer `5`", "string \"v1\"", "map".
std::string described(Json const& value)
{
    // Signed and unsigned integers share one wording; dump writes a string with its JSON quotes
    // and escapes.
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean `" + std::string(value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "unknown";
    }
}

std::string invalid_type(Json const& value, std::string_view expected)
{
    return "invalid type: " + described(value) + ", expected " + std::string(expected);
}

// Example: missing_field("url") gives missing field `url`.
std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

constexpr std::string_view a_string = "a string";
constexpr std::string_view a_url = "a string representing an URL";

// Members read one by one; the first fault wins and ends the reading.
class ManifestReader {
public:
    std::variant<UpdateManifest, ManifestFault, NotJson> read(Json const& document)
    {
        // A top-level array, string or number fails here, e.g. invalid type: sequence, expected
        // struct UpdateManifest.
        if (!document.is_object())
            return ManifestFault { invalid_type(document, "struct UpdateManifest") };
        UpdateManifest manifest;
        std::optional<std::string> pub_date;
        bool has_version = false;
        // The document's object keeps its members in ascending key order.
        for (auto const& [key, value] : document.items()) {
            // Both keys fill version, so a document with both gets the duplicate fault: "name"
            // sorts first and sets has_version, then "version" finds it set.
            if (key == "name" || key == "version") {
                if (has_version)
                    return ManifestFault { "duplicate field `version`" };
                has_version = true;
                if (!value.is_string())
                    return ManifestFault { invalid_type(value, a_string) };
                auto version = read_version_after_v(value.get_ref<std::string const&>());
                if (auto* text = std::get_if<std::string>(&version))
                    return ManifestFault { *text };
                manifest.version = std::get<Version>(std::move(version));
            } else if (key == "notes" || key == "pub_date" || key == "signature") {
                // null counts as absent and leaves the optional empty.
                if (value.is_null())
                    continue;
                if (!value.is_string())
                    return ManifestFault { invalid_type(value, a_string) };
                // pub_date is only kept as text here and parsed after the loop, so a fault in any
                // member comes before a bad date.
                auto& slot = key == "notes" ? manifest.notes : key == "pub_date" ? pub_date : manifest.signature;
                slot = value.get<std::string>();
            } else if (key == "url") {
                if (value.is_null())
                    continue;
                auto url = read_url_value(value);
                if (auto* fault = std::get_if<ManifestFault>(&url))
                    return *fault;
                manifest.url = std::get<Url>(std::move(url));
            } else if (key == "platforms") {
                if (value.is_null())
                    continue;
                if (!value.is_object())
                    return ManifestFault { invalid_type(value, "a map") };
                std::map<std::string, PlatformEntry> platforms;
                // Each platform name keeps its entry; the first faulty entry, in key order, ends
                // the whole read.
                for (auto const& [platform, entry] : value.items()) {
                    auto read = read_platform_entry(entry);
                    if (auto* fault = std::get_if<ManifestFault>(&read))
                        return *fault;
                    platforms.emplace(platform, std::get<PlatformEntry>(std::move(read)));
                }
                manifest.platforms = std::move(platforms);
            }
        }
        // Unknown keys are skipped, but one of name or version is required.
        if (!has_version)
            return ManifestFault { missing_field("version") };

        if (pub_date) {
            auto date = read_date_time(*pub_date);
            if (auto* text = std::get_if<std::string>(&date))
                return ManifestFault { "invalid value for `pub_date`: " + *text };
            manifest.pub_date = std::get<DateTime>(date);
        }
        // With a platforms map, even an empty one, the top-level url and signature may be absent;
        // without it both are required, url checked first.
        if (!manifest.platforms) {
            if (!manifest.url)
                return ManifestFault { "the `url` field was not set on the updater response" };
            if (!manifest.signature)
                return ManifestFault { "the `signature` field was not set on the updater response" };
        }
        return manifest;
    }

private:
    static std::variant<Url, ManifestFault> read_url_value(Json const& value)
    {
        if (!value.is_string())
            return ManifestFault { invalid_type(value, a_url) };
        auto url = read_url(value.get_ref<std::string const&>());
        // A string that read_url refuses gives a fault quoting the found string and url_error_text
        // for that error.
        if (auto* error = std::get_if<UrlError>(&url))
            return ManifestFault { "invalid value: " + described(value) + ", expected " +
                std::string(url_error_text(*error)) };
        return std::get<Url>(std::move(url));
    }

    // An entry's url and signature follow the top-level rules, but neither may be absent or null.
    static std::variant<PlatformEntry, ManifestFault> read_platform_entry(Json const& entry)
    {
        if (!entry.is_object())
            return ManifestFault { invalid_type(entry, "struct PlatformEntry") };
        std::optional<Url> url;
        std::optional<std::string> signature;
        for (auto const& [key, value] : entry.items()) {
            // A null member counts as absent, so a null url or signature ends in the missing-field
            // fault.
            if (key == "signature" && !value.is_null()) {
                if (!value.is_string())
                    return ManifestFault { invalid_type(value, a_string) };
                signature = value.get<std::string>();
            } else if (key == "url" && !value.is_null()) {
                auto read = read_url_value(value);
                if (auto* fault = std::get_if<ManifestFault>(&read))
                    return *fault;
                url = std::get<Url>(std::move(read));
            }
        }
        // url is checked first, so an entry lacking both reports url.
        if (!url)
            return ManifestFault { missing_field("url") };
        if (!signature)
            return ManifestFault { missing_field("signature") };
        return PlatformEntry { std::move(*url), std::move(*signature) };
    }
};

} // namespace

std::variant<UpdateManifest, ManifestFault, NotJson> read_manifest(std::string_view body)
{
    // The JSON reader would skip a UTF-8 byte order mark; only white space may stand around the one
    // JSON value of a manifest.
    if (body.starts_with("\xEF\xBB\xBF"))
        return NotJson {};
    // With no callback and exceptions off, bad input yields a discarded value instead of throwing;
    // non-space text after the value is refused too.
    Json document = Json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded())
        return NotJson {};
    return ManifestReader().read(document);
}

} // namespace pemola::update
