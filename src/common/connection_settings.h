#pragma once
// The connection settings record: where prices come from. Kept in this layer because the broker
// code reads it as well as the settings commands.

#include <cstdint>
#include <string>

namespace pemola::common {

struct Settings {
    std::string source = "ibkr"; // "sim" chooses the simulated source; any other text the broker
    std::string host = "127.0.0.1";
    std::uint16_t port = 7496;
    std::int32_t client_id = 21;

    bool operator==(const Settings&) const = default;
};

} // namespace pemola::common
