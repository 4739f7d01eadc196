/*
 * Turns the configured endpoint texts into URLs and refuses the whole settings on the first
 * failure. The failure text is the one the JSON reader would give, so callers can show it
 * unchanged.
 */
#include "update/release.h"

#include "update/update_error.h"

namespace pemola::update {

std::expected<UpdaterSettings, std::string> read_updater_settings(
    std::vector<std::string> const& endpoints, std::string pubkey)
{
    UpdaterSettings settings { .pubkey = std::move(pubkey) };
    for (auto const& text : endpoints) {
        auto url = read_url(text);
        if (std::holds_alternative<UrlError>(url)) {
            // Each double quote and backslash gets a backslash before it, so the endpoint appears
            // as a JSON string would.
            std::string quoted;
            for (char c : text)
                quoted += c == '"' || c == '\\' ? std::string { '\\', c } : std::string { c };
            return std::unexpected("invalid value: string \"" + quoted + "\", expected a string representing an URL");
        }
        settings.endpoints.push_back(std::get<Url>(std::move(url)));
    }
    // This check runs only after every endpoint has parsed, so an unparsable endpoint anywhere in
    // the list is reported before an insecure one.
    for (auto const& endpoint : settings.endpoints) {
        if (endpoint.scheme != "https")
            return std::unexpected(UpdateError::insecure_endpoint().text());
    }
    return settings;
}

} // namespace pemola::update
