/*
 * Decides trading hours from one NewYorkTime: in_session switches on the kind of symbol, and
 * keeps_sample narrows that to the regular session unless all hours are asked for or the symbol is
 * a future. The overloads taking time_s do the zone lookup once and pass the result on.
 */
#include "history/sessions.h"

namespace pemola::history {

namespace {

// Minutes of the New York day.
constexpr std::uint32_t regular_open = 570;    // 9:30
constexpr std::uint32_t regular_close = 960;   // 16:00, excluded
constexpr std::uint32_t stock_open = 240;      // 4:00
constexpr std::uint32_t stock_close = 1200;    // 20:00, excluded
constexpr std::uint32_t futures_break = 1020;  // 17:00, closed until
constexpr std::uint32_t futures_reopen = 1080; // 18:00, included

bool in_session(market::SymbolKind kind, const NewYorkTime& time)
{
    const std::uint32_t m = time.minute;
    const cctz::weekday day = time.weekday;
    const bool weekend = day == cctz::weekday::saturday || day == cctz::weekday::sunday;
    switch (kind) {
    case market::SymbolKind::Index:
        return !weekend && m >= regular_open && m < regular_close;
    case market::SymbolKind::Other:
        return !weekend && m >= stock_open && m < stock_close;
    // A future trades from Sunday 18:00 through Friday 16:59 with a daily break from 17:00 to
    // 17:59: Monday 17:30 (minute 1050) is out, Monday 18:00 (1080) is in.
    case market::SymbolKind::Future:
        if (day == cctz::weekday::saturday)
            return false;
        if (day == cctz::weekday::sunday)
            return m >= futures_reopen;
        if (day == cctz::weekday::friday)
            return m < futures_break;
        return m < futures_break || m >= futures_reopen;
    }
    return false;
}

} // namespace

bool in_session(market::SymbolKind kind, std::int64_t time_s) { return in_session(kind, new_york_time(time_s)); }

bool in_session(std::string_view symbol, std::int64_t time_s)
{
    return in_session(market::symbol_kind(symbol), time_s);
}

bool keeps_sample(market::SymbolKind kind, std::int64_t time_s, Hours hours)
{
    return keeps_sample(kind, new_york_time(time_s), hours);
}

bool keeps_sample(market::SymbolKind kind, const NewYorkTime& time, Hours hours)
{
    if (!in_session(kind, time))
        return false;
    // An index already fails in_session outside 9:30 to 15:59, so for it both hour choices keep
    // the same minutes.
    return hours == Hours::Extended || kind == market::SymbolKind::Future ||
        (time.minute >= regular_open && time.minute < regular_close);
}

} // namespace pemola::history
