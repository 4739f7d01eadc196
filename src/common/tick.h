#pragma once
// One live price on its way to the windows: the element of the feed channels and the tick channel.

#include <cstdint>
#include <string>

namespace pemola::common {

struct Tick {
    std::string symbol;    // cleaned symbol of the feed that produced it
    std::int64_t t_ms = 0; // Unix milliseconds
    double price = 0;
    double size = 0;      // 0 for a price that is not a trade
    std::int8_t side = 0; // +1 at or above the ask, -1 at or below the bid, 0 otherwise
};

} // namespace pemola::common
