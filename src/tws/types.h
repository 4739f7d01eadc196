#pragma once
// The records the TWS API speaks in: instruments, their details, bars, executions and ticks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pemola::tws {

// An instrument as TWS names it. A request leaves the fields it does not know empty (or 0), and
// TWS fills them in its contract details.
struct Contract {
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type; // "STK", "FUT", "IND", "OPT", "CONTFUT", ...
    std::string last_trade_date_or_contract_month;
    double strike = 0.0;
    std::string right; // "C", "P" or empty
    std::string multiplier;
    std::string exchange;
    std::string primary_exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;

    bool operator==(Contract const&) const = default;
};

// One entry of a contract-details answer.
struct ContractDetails {
    Contract contract;
    std::string market_name;
    std::string long_name;
    std::string time_zone_id;
    std::string real_expiration_date;
    // Time of day of the last trade, when TWS sends it after the date ("20240315 09:30").
    std::string last_trade_time;
};

// A price tick of streaming market data. Tick types: 1 bid, 2 ask, 4 last, 6 high, 7 low, 9 close,
// 14 open; 66, 67 and 68 are the delayed bid, ask and last.
struct PriceTick {
    int tick_type = 0;
    double price = 0.0; // NaN when TWS sent the field empty; -1 means "no price" to TWS
    double size = 0.0;  // NaN when absent
    int attributes = 0; // bit mask: 1 can auto-execute, 2 past limit, 4 pre-open
};

// One trade of the tick-by-tick "Last" stream.
struct TradeTick {
    std::int64_t time_s = 0; // Unix seconds, as TWS stamps the trade
    double price = 0.0;
    double size = 0.0;
    int attributes = 0; // bit mask: 1 past limit, 2 unreported
    std::string exchange;
    std::string special_conditions;
};

// One historical bar. With date format 2, intraday bars carry Unix seconds ("1700000000") and daily
// or longer bars a calendar date ("20240102"); `bar_time` reads both.
struct HistoricalBar {
    std::string time;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double volume = 0.0; // may be -1, or NaN when absent
    double wap = 0.0;
    std::int64_t count = 0;
};

// One execution of the account, as the executions request answers it.
struct Execution {
    Contract contract;
    std::int64_t order_id = 0;
    std::string exec_id;
    std::string time; // "YYYYMMDD HH:MM:SS Zone", or "YYYYMMDD  HH:MM:SS" on older TWS
    std::string account;
    std::string exchange;
    std::string side; // "BOT" or "SLD"
    double shares = 0.0;
    double price = 0.0;
    std::int64_t perm_id = 0;
    std::int64_t client_id = 0;
    double cum_qty = 0.0;
    double avg_price = 0.0;
    std::string order_ref;
};

// Units of a historical request's duration, as TWS spells them.
enum class DurationUnit { Seconds, Days, Weeks, Months, Years };

struct Duration {
    int count = 1;
    DurationUnit unit = DurationUnit::Days;
};

enum class TradingHours { Regular, All };

// One historical-bars request. The answer always uses date format 2 (see `HistoricalBar`).
struct HistoricalBarsRequest {
    Contract contract;
    // The end of the span in Unix seconds (sent as UTC); absent means "now". Continuous futures
    // take no end time.
    std::optional<std::int64_t> end_time_s;
    Duration duration;
    std::string bar_size;                // TWS's own words: "1 secs", "15 secs", "1 min", "1 hour", "1 day", ...
    std::string what_to_show = "TRADES"; // "TRADES", "MIDPOINT", "BID", "ASK", ...
    TradingHours hours = TradingHours::Regular;
};

} // namespace pemola::tws
