/*
 * Builds the get_levels reply from one of two sources. With the broker, broker_levels fetches
 * three weeks of regular-hours daily bars, four days of all-hours minute bars and, for indexes
 * listed in overnight_proxies, the future's minute bars shifted by levels_basis. It passes them to
 * compute_levels and adds the straddle price from expected_move. With the simulated source,
 * sim_levels draws the same sets from the simulated curves. get_levels_command first resolves
 * symbol and source through symbol_and_source, and both paths end in levels_json.
 */
#include "history/key_levels.h"

#include "common/log.h"
#include "history/new_york_time.h"
#include "history/sim_bars.h"
#include "market/sim_price.h"
#include "market/symbols.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace pemola::history {

namespace {

// Bars behind the levels: three weeks of daily bars reach the previous calendar week from any
// weekday; four days of minute bars reach the previous session's close across a weekend.
constexpr std::int32_t daily_days = 21;
constexpr std::int32_t minute_days = 4;
// The simulated ES curve runs above SPX's; the proxy is shifted down onto the index's level.
constexpr double sim_proxy_offset = -25.0;
// Half a percent of the simulated base price: with a base of 5000 the expected move is 25.0.
constexpr double sim_expected_move_share = 0.005;
constexpr std::uint32_t opening_hour = 9;
constexpr std::uint32_t opening_minute = 30;

// symbol, proxy future
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> overnight_proxies { {
    { "SPX", "ES" },
    { "NDX", "NQ" },
    { "DJI", "YM" },
    { "DOW", "YM" },
    { "DJIA", "YM" },
    { "INDU", "YM" },
} };

struct StraddleClass {
    std::string_view symbol;
    double strike_step;
    std::string_view trading_class; // empty: the broker's default
};

// symbol, strike step, trading class of the same-day options
constexpr std::array<StraddleClass, 5> straddle_classes { {
    { "SPX", 5, "SPXW" },
    { "NDX", 5, "NDXP" },
    { "SPY", 1, "" },
    { "QQQ", 1, "" },
    { "IWM", 1, "" },
} };

using BarsResult = std::expected<std::vector<Bar>, std::string>;

// Moves every price of the bars by the same amount, leaving time and volume as they are.
void shift_prices(std::vector<Bar>& bars, double by)
{
    for (Bar& bar : bars) {
        bar.o += by;
        bar.h += by;
        bar.l += by;
        bar.c += by;
    }
}

// Call plus put of the straddle; nothing when either leg has no price (a failed request, no bar at
// or after the opening), in which case the put is not asked for after a failed call.
asio::awaitable<std::optional<double>> expected_move(
    std::shared_ptr<market::Connection> connection, std::string symbol, double open, common::Date today)
{
    double sum = 0;
    for (OptionRight right : { OptionRight::Call, OptionRight::Put }) {
        std::optional<tws::HistoricalBarsRequest> leg = straddle_leg(symbol, open, today, right);
        if (!leg)
            co_return std::nullopt;
        auto requesting = connection->history.bars(*leg);
        auto answer = co_await std::move(requesting);
        if (!answer)
            co_return std::nullopt;
        std::optional<double> price = leg_price(*answer, today);
        if (!price)
            co_return std::nullopt;
        sum += *price;
    }
    co_return sum;
}

asio::awaitable<JsonResult> broker_levels(CommandEnv env, std::string symbol)
{
    // Every broker request below uses this one connection; a failed connect is the command's
    // reply.
    auto connecting = env.ensure_connection();
    auto connection = co_await std::move(connecting);
    if (!connection)
        co_return std::unexpected(std::move(connection.error()));
    // Today is the New York date of the wall clock's present, which compute_levels uses to tell
    // the previous day from the current one.
    const common::Date today = common::et_date(env.wall_clock->now_s());

    // The daily and minute requests are awaited in turn, and either failing ends the command with
    // its error text, unlike the proxy, whose failure is only logged.
    auto daily_request = fetch_history(*connection, symbol, daily_days, Timeframe::Day, Hours::Regular, env.wall_clock);
    BarsResult daily = co_await std::move(daily_request);
    if (!daily)
        co_return std::unexpected(std::move(daily.error()));
    auto minute_request =
        fetch_history(*connection, symbol, minute_days, Timeframe::Minute1, Hours::Extended, env.wall_clock);
    BarsResult minutes = co_await std::move(minute_request);
    if (!minutes)
        co_return std::unexpected(std::move(minutes.error()));

    std::optional<std::vector<Bar>> proxy_bars;
    std::optional<std::string> on_source;
    // Only symbols in overnight_proxies take this path; after a failed proxy request proxy_span
    // stays empty, so compute_levels takes the overnight range from the index's own minute bars.
    if (std::optional<std::string_view> proxy = overnight_proxy(symbol)) {
        auto proxy_request = fetch_history(
            *connection, std::string(*proxy), minute_days, Timeframe::Minute1, Hours::Extended, env.wall_clock);
        BarsResult bars = co_await std::move(proxy_request);
        if (!bars) {
            common::log_text(fmt::format("no {} overnight data: {}", *proxy, bars.error()));
        } else {
            // levels_basis gives proxy close minus index close at the newest minute both have;
            // subtracting it lines the future up with the index, e.g. ES 5010 against SPX 5000
            // shifts every ES bar down 10.
            shift_prices(*bars, -levels_basis(*bars, *minutes));
            proxy_bars = std::move(*bars);
            on_source = std::string(*proxy);
        }
    }

    // proxy_span is set only once proxy_bars holds its final vector, since the span points into
    // it.
    std::optional<std::span<const Bar>> proxy_span;
    if (proxy_bars)
        proxy_span = *proxy_bars;
    Levels levels = compute_levels(*daily, *minutes, proxy_span, today);
    levels.on_source = std::move(on_source);
    // The straddle is priced at the strike nearest today's opening price, so with no
    // regular-session bar yet there is no expected move and em stays empty.
    if (levels.open) {
        auto moving = expected_move(*connection, symbol, *levels.open, today);
        levels.em = co_await std::move(moving);
    }
    co_return levels_json(levels);
}

} // namespace

std::optional<std::string_view> overnight_proxy(std::string_view symbol)
{
    for (const auto& [index, future] : overnight_proxies)
        if (index == symbol)
            return future;
    return std::nullopt;
}

std::optional<tws::HistoricalBarsRequest> straddle_leg(
    std::string_view symbol, double open, common::Date today, OptionRight right)
{
    // The loop keeps the last matching entry; the symbols in straddle_classes are distinct, so at
    // most one matches.
    const StraddleClass* found = nullptr;
    for (const StraddleClass& entry : straddle_classes)
        if (entry.symbol == symbol)
            found = &entry;
    // A NaN or infinite open could give no strike, so it answers nothing, as an unlisted symbol
    // does.
    if (!found || !std::isfinite(open))
        return std::nullopt;

    tws::HistoricalBarsRequest request;
    tws::Contract& option = request.contract;
    option.symbol = std::string(symbol);
    option.sec_type = "OPT";
    // Expiry is today's date as YYYYMMDD, making both legs same-day options.
    option.last_trade_date_or_contract_month = fmt::format("{:04}{:02}{:02}", today.year(), today.month(), today.day());
    // With step 5, an open of 5012.4 gives 1002.48, rounded to 1002, strike 5010; 5012.5 gives
    // 1002.5, rounded away from zero to 1003, strike 5015.
    option.strike = std::round(open / found->strike_step) * found->strike_step;
    option.right = right == OptionRight::Call ? "C" : "P";
    option.exchange = "SMART";
    option.currency = "USD";
    option.trading_class = std::string(found->trading_class);
    request.duration = { 1, tws::DurationUnit::Days };
    request.bar_size = "1 min";
    request.what_to_show = "MIDPOINT";
    request.hours = tws::TradingHours::Regular;
    return request;
}

std::optional<double> leg_price(std::span<const tws::HistoricalBar> bars, common::Date today)
{
    // Bars whose time ib_bar_time cannot read are skipped; bars are read in their given order, so
    // the first one at or after 9:30 is taken.
    const std::int64_t opening_s = common::et_to_unix(today, opening_hour, opening_minute);
    for (const tws::HistoricalBar& bar : bars) {
        std::optional<std::int64_t> t = ib_bar_time(bar.time);
        if (t && *t >= opening_s)
            return bar.close;
    }
    return std::nullopt;
}

Levels sim_levels(std::string_view symbol, std::int64_t now_s)
{
    // The windows reach back from now by the same 21 and 4 days as the broker requests, so both
    // sources feed compute_levels alike.
    const std::vector<Bar> daily = sim_daily_bars(symbol, now_s - daily_days * day_s, now_s);
    const std::vector<Bar> minutes = sim_minute_bars(symbol, now_s - minute_days * day_s, Hours::Extended, now_s);
    std::optional<std::vector<Bar>> proxy_bars;
    // Only SPX gets a simulated proxy; other indexes take their overnight range from their own
    // all-hours minute bars.
    if (symbol == "SPX") {
        proxy_bars = sim_minute_bars("ES", now_s - minute_days * day_s, Hours::Extended, now_s);
        shift_prices(*proxy_bars, sim_proxy_offset);
    }
    std::optional<std::span<const Bar>> proxy_span;
    if (proxy_bars)
        proxy_span = *proxy_bars;
    Levels levels = compute_levels(daily, minutes, proxy_span, common::et_date(now_s));
    if (levels.open)
        levels.em = std::round(market::sim_base_price(symbol) * sim_expected_move_share * 10) / 10;
    if (proxy_bars)
        levels.on_source = "ES";
    return levels;
}

asio::awaitable<JsonResult> get_levels_command(CommandEnv env, std::string symbol)
{
    auto starting = symbol_and_source(env, std::move(symbol));
    auto start = co_await std::move(starting);
    if (!start)
        co_return std::unexpected(std::move(start.error()));
    if (start->sim) {
        // The clock is read here, before the lambda runs, and the symbol copied into it, so the
        // levels describe the moment of the call.
        auto building = runtime::run_blocking([symbol = start->symbol, now_s = env.wall_clock->now_s()] {
            return levels_json(sim_levels(symbol, now_s));
        });
        co_return co_await std::move(building);
    }
    auto levels = broker_levels(std::move(env), std::move(start->symbol));
    co_return co_await std::move(levels);
}

} // namespace pemola::history
