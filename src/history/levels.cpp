/*
 * Derives each level from plain bar spans. previous_day_bar picks the newest daily bar before
 * today for pdh, pdl and pc. A Range over the daily bars of the previous Monday to Sunday gives
 * the week. One pass over the minute bars from 9:30 to 16:00 gives open, session high and low, and
 * the opening range, and a second pass gives the overnight range. levels_basis lines two minute
 * series up, and levels_json writes the result.
 */
#include "history/levels.h"

#include "common/json_writer.h"

#include <cmath>
#include <unordered_map>

namespace pemola::history {

namespace {

// Fifteen minutes: bars starting before 9:45 make the opening range.
constexpr std::int64_t opening_range_s = 900;
// The range counts once the bar starting one minute before its end exists (the 9:44 minute bar).
constexpr std::int64_t opening_range_formed_s = 840;
// 16:00 of the previous calendar day, by plain subtraction, when no daily bar says which day that was.
constexpr std::int64_t default_overnight_s = 63000;

// Highest high and lowest low of a set of bars; NaN values never win. A set whose values are all
// NaN has no extreme.
struct Range {
    std::optional<double> high;
    std::optional<double> low;

    void add(const Bar& bar)
    {
        if (!std::isnan(bar.h) && (!high || bar.h > *high))
            high = bar.h;
        if (!std::isnan(bar.l) && (!low || bar.l < *low))
            low = bar.l;
    }
};

// Scans from the back, so with daily bars in time order it finds the newest bar of an earlier
// date; a bar of today itself is passed over.
const Bar* previous_day_bar(std::span<const Bar> daily, common::Date today)
{
    for (auto it = daily.rbegin(); it != daily.rend(); ++it)
        if (common::et_date(it->time_s) < today)
            return &*it;
    return nullptr;
}

} // namespace

Levels compute_levels(std::span<const Bar> daily, std::span<const Bar> intraday,
    std::optional<std::span<const Bar>> proxy, common::Date today)
{
    Levels levels;

    const Bar* previous_day = previous_day_bar(daily, today);
    if (previous_day) {
        levels.pdh = previous_day->h;
        levels.pdl = previous_day->l;
        levels.pc = previous_day->c;
    }

    // On a Wednesday (index 2) this_monday is two days back and last_monday nine; the week counted
    // runs from last Monday through the Sunday before this one.
    const common::Date this_monday = today - static_cast<int>(cctz::get_weekday(today)); // monday == 0
    const common::Date last_monday = this_monday - 7;
    Range week;
    for (const Bar& bar : daily) {
        common::Date date = common::et_date(bar.time_s);
        if (date >= last_monday && date < this_monday)
            week.add(bar);
    }
    levels.pwh = week.high;
    levels.pwl = week.low;

    const std::int64_t opening_s = common::et_to_unix(today, 9, 30);
    const std::int64_t closing_s = common::et_to_unix(today, 16, 0);
    Range session;
    Range opening_range;
    bool range_formed = false;
    for (const Bar& bar : intraday) {
        if (bar.time_s < opening_s || bar.time_s >= closing_s)
            continue;
        // The first regular-session bar in the span supplies the open, so the intraday bars must
        // come in time order.
        if (!levels.open)
            levels.open = bar.o;
        session.add(bar);
        if (bar.time_s < opening_s + opening_range_s)
            opening_range.add(bar);
        if (bar.time_s >= opening_s + opening_range_formed_s)
            range_formed = true;
    }
    levels.hod = session.high;
    levels.lod = session.low;
    // Until a 9:44 bar exists, orh and orl stay empty even though the opening range already holds
    // some bars.
    if (range_formed) {
        levels.orh = opening_range.high;
        levels.orl = opening_range.low;
    }

    // With a previous daily bar the overnight starts at 16:00 of that bar's date, so on a Monday
    // it reaches back to Friday's close.
    const std::int64_t overnight_start_s = previous_day
        ? common::et_to_unix(common::et_date(previous_day->time_s), 16, 0)
        : opening_s - default_overnight_s;
    Range overnight;
    // A given but empty proxy still replaces the intraday bars, leaving onh and onl empty.
    for (const Bar& bar : proxy ? *proxy : intraday)
        if (bar.time_s >= overnight_start_s && bar.time_s < opening_s)
            overnight.add(bar);
    levels.onh = overnight.high;
    levels.onl = overnight.low;
    return levels;
}

double levels_basis(std::span<const Bar> proxy, std::span<const Bar> main)
{
    if (proxy.empty())
        return 0.0;
    std::unordered_map<std::int64_t, double> proxy_close;
    proxy_close.reserve(proxy.size());
    for (const Bar& bar : proxy)
        proxy_close[bar.time_s] = bar.c; // a later bar of the same time wins
    // Walks main from its newest bar, so the basis is the difference at the latest shared minute.
    for (auto it = main.rbegin(); it != main.rend(); ++it) {
        auto found = proxy_close.find(it->time_s);
        if (found != proxy_close.end())
            return found->second - it->c;
    }
    return 0.0;
}

std::string levels_json(const Levels& levels)
{
    common::JsonWriter writer;
    writer.begin_object()
        .field("pdh", levels.pdh)
        .field("pdl", levels.pdl)
        .field("pc", levels.pc)
        .field("onh", levels.onh)
        .field("onl", levels.onl)
        .field("orh", levels.orh)
        .field("orl", levels.orl)
        .field("open", levels.open)
        .field("hod", levels.hod)
        .field("lod", levels.lod)
        .field("pwh", levels.pwh)
        .field("pwl", levels.pwl)
        .field("em", levels.em)
        .field("on_source", levels.on_source)
        .end_object();
    return writer.take();
}

} // namespace pemola::history
