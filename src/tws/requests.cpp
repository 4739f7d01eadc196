/*
 * Builds each request as one finished frame with MessageWriter: the message id, then a version for
 * the messages that still carry one, then the request id, the contract through write_contract, and
 * fixed values for the options the client never uses. The handshake instead starts with an
 * unframed greeting followed by frame_raw. format_end_time and format_duration turn a historical
 * request's end time and duration into the text TWS reads, with civil_from_days doing the calendar
 * arithmetic.
 */
#include "tws/requests.h"

#include "tws/message_ids.h"
#include "tws/message_writer.h"

#include <fmt/format.h>

namespace pemola::tws {

namespace {

namespace out = outgoing;

// Versions of the messages that still carry one.
constexpr int request_market_data_version = 11;
constexpr int cancel_market_data_version = 2;
constexpr int request_executions_version = 3;
constexpr int request_contract_data_version = 8;
constexpr int cancel_historical_data_version = 1;
constexpr int start_api_version = 2;
constexpr int request_current_time_version = 1;

// Bar times as Unix seconds for intraday bars (daily bars stay "YYYYMMDD").
constexpr int date_format_unix = 2;

// conId, symbol, secType, lastTradeDateOrContractMonth, strike, right, multiplier, exchange,
// primaryExchange, currency, localSymbol, tradingClass: the contract as every request here sends it.
void write_contract(MessageWriter& w, Contract const& c)
{
    // Twelve fields in this fixed order; strike goes through number, so a non-finite strike
    // travels as an empty field and 0.0 as "0".
    w.integer(c.con_id)
        .text(c.symbol)
        .text(c.sec_type)
        .text(c.last_trade_date_or_contract_month)
        .number(c.strike)
        .text(c.right)
        .text(c.multiplier)
        .text(c.exchange)
        .text(c.primary_exchange)
        .text(c.currency)
        .text(c.local_symbol)
        .text(c.trading_class);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian), after Howard Hinnant's algorithm.
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    // The shift makes day 0 a 1 March, so the leap day falls last in each counted year. Traced for
    // days 0: 719468 gives era 4, day of era 135080, year of era 369, day of year 306 and mp 10,
    // so day 1, month 1, year 369 + 1600 + 1 = 1970.
    days += 719468;
    // Floor division: for negative days, subtracting 146096 first makes the quotient round down
    // rather than toward zero.
    auto const era = (days >= 0 ? days : days - 146096) / 146097;
    auto const doe = static_cast<unsigned>(days - era * 146097);
    auto const yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    auto const doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March, so 10 and 11 are January and February, which belong to the
    // following year.
    auto const mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

std::string encode_handshake()
{
    // The count 4 keeps the literal's terminating NUL; built from the literal alone, the string
    // would stop before it.
    std::string bytes("API", 4); // the NUL is part of the greeting
    bytes += frame_raw(fmt::format("v{}..{}", min_client_version, max_client_version));
    return bytes;
}

std::string encode_start_api(int client_id)
{
    return MessageWriter()
        .integer(out::start_api)
        .integer(start_api_version)
        .integer(client_id)
        .text({}) // optional capabilities
        .finish();
}

std::string encode_request_market_data(std::int64_t request_id, Contract const& contract)
{
    MessageWriter w;
    // Messages with a version write it between the message id and the request id.
    w.integer(out::request_market_data).integer(request_market_data_version).integer(request_id);
    write_contract(w, contract);
    w.boolean(false)    // no delta-neutral contract
        .text({})       // generic tick list
        .boolean(false) // snapshot
        .boolean(false) // regulatory snapshot
        .text({});      // market data options
    return w.finish();
}

std::string encode_cancel_market_data(std::int64_t request_id)
{
    return MessageWriter()
        .integer(out::cancel_market_data)
        .integer(cancel_market_data_version)
        .integer(request_id)
        .finish();
}

std::string encode_request_trades(std::int64_t request_id, Contract const& contract)
{
    MessageWriter w;
    // This message carries no version field: the request id follows the message id directly.
    w.integer(out::request_tick_by_tick).integer(request_id);
    write_contract(w, contract);
    w.text("Last")
        .integer(0)      // number of ticks: none from the past
        .boolean(false); // ignore size
    return w.finish();
}

std::string encode_cancel_trades(std::int64_t request_id)
{
    return MessageWriter().integer(out::cancel_tick_by_tick).integer(request_id).finish();
}

std::string encode_request_contract_details(std::int64_t request_id, Contract const& contract, int server_version)
{
    MessageWriter w;
    w.integer(out::request_contract_data).integer(request_contract_data_version).integer(request_id);
    write_contract(w, contract);
    w.boolean(false) // include expired
        .text({})    // secIdType
        .text({});   // secId
    // issuerId is written only for servers at or above bond_issuer_id; older ones get the message
    // without it.
    if (server_version >= server_version::bond_issuer_id) {
        w.text({}); // issuerId
    }
    return w.finish();
}

std::string encode_request_historical_bars(std::int64_t request_id, HistoricalBarsRequest const& request)
{
    MessageWriter w;
    // No version field here either. An absent end time goes as an empty field; Regular hours sends
    // 1, All sends 0.
    w.integer(out::request_historical_data).integer(request_id);
    write_contract(w, request.contract);
    w.boolean(false) // include expired
        .text(request.end_time_s ? format_end_time(*request.end_time_s) : std::string())
        .text(request.bar_size)
        .text(format_duration(request.duration))
        .boolean(request.hours == TradingHours::Regular)
        .text(request.what_to_show)
        .integer(date_format_unix)
        .boolean(false) // keep up to date
        .text({});      // chart options
    return w.finish();
}

std::string encode_cancel_historical_bars(std::int64_t request_id)
{
    return MessageWriter()
        .integer(out::cancel_historical_data)
        .integer(cancel_historical_data_version)
        .integer(request_id)
        .finish();
}

std::string encode_request_executions(std::int64_t request_id)
{
    MessageWriter w;
    w.integer(out::request_executions).integer(request_executions_version).integer(request_id);
    w.integer(0)   // client id 0: every client's executions
        .text({})  // account
        .text({})  // time
        .text({})  // symbol
        .text({})  // secType
        .text({})  // exchange
        .text({}); // side
    return w.finish();
}

std::string encode_request_current_time()
{
    return MessageWriter().integer(out::request_current_time).integer(request_current_time_version).finish();
}

// Example: 1700000000 splits into day 19675 and second 80000, giving "20231114-22:13:20".
std::string format_end_time(std::int64_t unix_s)
{
    constexpr std::int64_t seconds_per_day = 86'400;
    auto days = unix_s / seconds_per_day;
    auto second_of_day = unix_s % seconds_per_day;
    // C++ division truncates toward zero, so -1 first gives day 0 and second -1; moving back one
    // day yields day -1 and second 86399, "19691231-23:59:59".
    if (second_of_day < 0) {
        second_of_day += seconds_per_day;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civil_from_days(days, year, month, day);
    return fmt::format("{:04}{:02}{:02}-{:02}:{:02}:{:02}", year, month, day, second_of_day / 3600,
        second_of_day / 60 % 60, second_of_day % 60);
}

std::string format_duration(Duration duration)
{
    // Starting at 'D' gives a unit even to a value outside the listed cases. {1800, Seconds}
    // formats as "1800 S".
    char unit = 'D';
    switch (duration.unit) {
    case DurationUnit::Seconds:
        unit = 'S';
        break;
    case DurationUnit::Days:
        unit = 'D';
        break;
    case DurationUnit::Weeks:
        unit = 'W';
        break;
    case DurationUnit::Months:
        unit = 'M';
        break;
    case DurationUnit::Years:
        unit = 'Y';
        break;
    }
    return fmt::format("{} {}", duration.count, unit);
}

} // namespace pemola::tws
