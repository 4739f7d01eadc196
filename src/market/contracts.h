#pragma once
// Contract resolution: the TWS contract behind a canonical symbol. Stocks and most indices are built
// from fixed rules; futures ask TWS for the listed contracts of the root and take the front one,
// rolling 8 days before its last trading day; the Dow Jones index is looked for on three exchanges.
// Results are cached in the connection, so each symbol costs TWS requests once per connection.

#include "common/eastern_time.h"
#include "market/connection.h"
#include "runtime/clock.h"
#include "tws/types.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemola::market {

// Days before a future's last trading day from which the next contract is taken.
inline constexpr int future_roll_days = 8;

// The exchanges tried in turn for the Dow Jones index (contract symbol INDU).
inline constexpr std::string_view dow_exchanges[] = { "CME", "CBOT", "NYSE" };

// DJI, DOW, DJIA or INDU.
bool is_dow_family(std::string_view symbol);

// The contract of a symbol that needs no question to TWS: every stock, and every index but the Dow
// family. Nothing for futures and the Dow family.
std::optional<tws::Contract> fixed_contract(std::string_view symbol);

// The request that lists every open contract of a futures root on its exchange; nothing for a
// symbol that is not a known futures root.
std::optional<tws::Contract> futures_request(std::string_view symbol);

// The request for the INDU index on `exchange`.
tws::Contract dow_request(std::string_view exchange);

// The New York date `future_roll_days` after Unix time `now_s`, as "YYYYMMDD".
std::string roll_reference_date(std::int64_t now_s);

// From TWS's answer, in its order: the contract with the smallest expiry key (the first 8
// characters of its last trade date or contract month) above `reference_date`, among those whose
// trading class is empty or the symbol; the first listed wins a tie. The error is the user's text.
std::expected<tws::Contract, std::string> choose_front_future(
    std::string_view symbol, std::span<const tws::ContractDetails> answer, std::string_view reference_date);

// The contract for a canonical symbol: from the connection's cache, or built or asked for and then
// cached (failures are not). The cache lock is never held across a request; a future rolls by the
// date of `wall_clock`.
asio::awaitable<std::expected<tws::Contract, std::string>> resolve_contract(std::shared_ptr<Connection> connection,
    std::string symbol, const runtime::WallClock* wall_clock = &runtime::system_wall_clock());

} // namespace pemola::market
