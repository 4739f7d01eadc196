#include "history/sim_bars.h"

#include "common/eastern_time.h"
#include "history/bar_ops.h"
#include "history/new_york_time.h"
#include "history/sessions.h"
#include "market/sim_price.h"
#include "market/symbols.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace pemola::history {

namespace {

constexpr double fine_tick = 0.01;
constexpr double coarse_tick = 0.25;
constexpr double coarse_tick_above = 1000.0; // price (or base price) that selects the coarse tick
constexpr std::int64_t daily_sample_step_s = 300;

// Volume of a minute bar: ((range / open) * 4000 + 1) * shape * 100, the shape a U over the regular
// session (2.0 at 9:30 and 16:00, 0.6 at 12:45) and flat 0.3 outside it.
constexpr double volume_range_scale = 4000.0;
constexpr double volume_base = 1.0;
constexpr double volume_unit = 100.0;
constexpr double shape_outside = 0.3;
constexpr double shape_curvature = 1.4;
constexpr double shape_floor = 0.6;
constexpr double shape_midday_minute = 765.0; // 12:45
constexpr double shape_half_width = 195.0;    // minutes from 12:45 to 9:30 and to 16:00
constexpr std::uint32_t shape_first_minute = 570;
constexpr std::uint32_t shape_last_minute = 960;

double round_to_tick(double price, double tick) { return std::round(price / tick) * tick; }

double tick_for(double price) { return price > coarse_tick_above ? coarse_tick : fine_tick; }

double volume_shape(std::uint32_t minute)
{
    if (minute < shape_first_minute || minute > shape_last_minute)
        return shape_outside;
    double d = (static_cast<double>(minute) - shape_midday_minute) / shape_half_width;
    return shape_curvature * (d * d) + shape_floor;
}

std::int64_t floor_to_minute(std::int64_t time_s)
{
    std::int64_t q = time_s / 60;
    if (time_s % 60 < 0)
        --q;
    return q * 60;
}

// Hands each simulated minute bar, with New York's UTC offset at its start, to emit(bar, offset),
// in order. A bar is held back until the next one exists, so that the minute still forming can get
// the present price before it goes out.
template <class Emit>
void generate_minute_bars(std::string_view symbol, std::int64_t start_s, Hours hours, std::int64_t now_s, Emit&& emit)
{
    market::SimPriceCurve curve(symbol);
    const market::SymbolKind kind = market::symbol_kind(symbol);
    std::optional<Bar> held;
    std::int64_t held_offset = 0;
    // The price at the end of a kept minute is the price at the start of the next one.
    std::int64_t carried_at = std::numeric_limits<std::int64_t>::min();
    double carried_price = 0;
    for (std::int64_t i = floor_to_minute(start_s); i < now_s; i += 60) {
        const NewYorkTime time = new_york_time(i);
        if (!keeps_sample(kind, time, hours))
            continue;
        double p0 = carried_at == i ? carried_price : curve.at(i);
        double p15 = curve.at(i + 15);
        double p30 = curve.at(i + 30);
        double p45 = curve.at(i + 45);
        double p60 = curve.at(i + 60);
        carried_at = i + 60;
        carried_price = p60;
        double high = std::fmax(std::fmax(std::fmax(std::fmax(p0, p60), p15), p30), p45);
        double low = std::fmin(std::fmin(std::fmin(std::fmin(p0, p60), p15), p30), p45);
        double volume = std::round(
            ((high - low) / p0 * volume_range_scale + volume_base) * volume_shape(time.minute) * volume_unit);
        double tick = tick_for(p0);
        if (held)
            emit(*held, held_offset);
        held = Bar { i, round_to_tick(p0, tick), round_to_tick(high, tick), round_to_tick(low, tick),
            round_to_tick(p60, tick), volume };
        held_offset = time.offset_s;
    }
    if (!held)
        return;
    if (now_s < held->time_s + 60) {
        double p = curve.at(now_s);
        held->c = p;
        held->h = std::fmax(held->h, p);
        held->l = std::fmin(held->l, p);
    }
    emit(*held, held_offset);
}

} // namespace

std::vector<Bar> sim_second_bars(std::string_view symbol, std::int64_t start_s, Hours hours, std::int64_t now_s)
{
    market::SimPriceCurve curve(symbol);
    const market::SymbolKind kind = market::symbol_kind(symbol);
    const double tick = tick_for(curve.base_price());
    std::vector<Bar> bars;
    if (start_s < now_s)
        bars.reserve(static_cast<std::size_t>(std::min<std::int64_t>(now_s - start_s, 1 << 20)));
    // The close of a kept second is the open of the next one when that is kept too.
    std::int64_t carried_at = std::numeric_limits<std::int64_t>::min();
    double carried_price = 0;
    for (std::int64_t s = start_s; s < now_s; ++s) {
        if (!keeps_sample(kind, s, hours))
            continue;
        double a = carried_at == s ? carried_price : curve.at(s);
        double b = curve.at(s + 1);
        carried_at = s + 1;
        carried_price = b;
        bars.push_back({ s, round_to_tick(a, tick), round_to_tick(std::fmax(a, b), tick),
            round_to_tick(std::fmin(a, b), tick), round_to_tick(b, tick), 1.0 });
    }
    return bars;
}

std::vector<Bar> sim_minute_bars(std::string_view symbol, std::int64_t start_s, Hours hours, std::int64_t now_s)
{
    std::vector<Bar> bars;
    generate_minute_bars(symbol, start_s, hours, now_s, [&](const Bar& bar, std::int64_t) { bars.push_back(bar); });
    return bars;
}

std::vector<Bar> sim_daily_bars(std::string_view symbol, std::int64_t start_s, std::int64_t now_s)
{
    market::SimPriceCurve curve(symbol);
    std::vector<Bar> bars;
    const common::Date last = common::et_date(now_s);
    for (common::Date d = common::et_date(start_s); d <= last; ++d) {
        const std::int64_t open = common::et_to_unix(d, 9, 30);
        const std::int64_t end = std::min(now_s, common::et_to_unix(d, 16, 0));
        if (!(open < end) || !is_weekday(d))
            continue;
        double high = std::numeric_limits<double>::lowest();
        double low = std::numeric_limits<double>::max();
        for (std::int64_t s = open; s <= end; s += daily_sample_step_s) {
            double p = curve.at(s);
            high = std::fmax(high, p);
            low = std::fmin(low, p);
        }
        bars.push_back({ common::et_to_unix(d, 0, 0), curve.at(open), high, low, curve.at(end), 0.0 });
    }
    return bars;
}

std::vector<Bar> sim_history(std::string_view symbol, Timeframe tf, Hours hours, std::int64_t now_s)
{
    const TimeframeInfo& info = timeframe_info(tf);
    const std::int64_t start_s = now_s - info.sim_span_s;
    switch (info.sim_source) {
    case SimSource::SecondBars:
        return resample_bars(sim_second_bars(symbol, start_s, hours, now_s), info.sim_bucket_s);
    case SimSource::MinuteBars: {
        // Bucketed as the minutes come, without holding a year of minute bars.
        Resampler resampler(info.sim_bucket_s);
        generate_minute_bars(symbol, start_s, hours, now_s,
            [&](const Bar& bar, std::int64_t offset_s) { resampler.add(bar, offset_s); });
        return resampler.take();
    }
    case SimSource::DailyBars:
        return sim_daily_bars(symbol, start_s, now_s);
    case SimSource::WeeklyBars:
        return weekly_bars(sim_daily_bars(symbol, start_s, now_s));
    }
    return {};
}

} // namespace pemola::history
