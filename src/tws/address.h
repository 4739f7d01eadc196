#pragma once
// Reads "host:port" as written. The host may be an IPv6 literal, in brackets ("[::1]:7496") or not
// ("::1:7496": the port follows the last colon).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace pemola::tws {

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};

// Failure texts never repeat the host: they end up in messages shown beside the address anyway.
std::expected<HostPort, std::string> parse_address(std::string_view address);

} // namespace pemola::tws
