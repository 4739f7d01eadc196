/*
 * Splits an address into host and port: a leading bracket marks an IPv6 literal whose host ends at
 * the closing bracket, otherwise the port starts after the last colon; the port must be decimal
 * digits only, no greater than 65535.
 */
#include "tws/address.h"

#include <charconv>

namespace pemola::tws {

std::expected<HostPort, std::string> parse_address(std::string_view address)
{
    std::string_view host;
    std::string_view port;
    if (address.starts_with('[')) {
        auto const close = address.find(']');
        if (close == std::string_view::npos) {
            return std::unexpected("the address has an unclosed '['");
        }
        host = address.substr(1, close - 1);
        auto const rest = address.substr(close + 1);
        if (!rest.starts_with(':')) {
            return std::unexpected("the address has no port");
        }
        port = rest.substr(1);
    } else {
        // rfind, not find: with several colons, every one but the last stays in the host.
        auto const colon = address.rfind(':');
        if (colon == std::string_view::npos) {
            return std::unexpected("the address has no port");
        }
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    if (host.empty()) {
        return std::unexpected("the address has no host");
    }
    unsigned value = 0;
    auto const [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Refused: an empty port, a sign or trailing text ("80x" stops from_chars early, so end
    // differs), a value too big for unsigned (ec is set), and anything from 65536 up.
    if (port.empty() || ec != std::errc {} || end != port.data() + port.size() || value > 65535) {
        return std::unexpected("the port is not a number from 0 to 65535");
    }
    return HostPort { std::string(host), static_cast<std::uint16_t>(value) };
}

} // namespace pemola::tws
