#include "history/history_command.h"

#include "history/bar_cache.h"
#include "history/bar_ops.h"
#include "history/fetch_plan.h"
#include "history/sim_bars.h"
#include "market/contracts.h"
#include "market/symbols.h"
#include "runtime/async_mutex.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace pemola::history {

namespace {

using BarsResult = std::expected<std::vector<Bar>, std::string>;

// How long a simulated history made ahead stays good for the history call that takes it: about
// the most a busy page takes between the cached answer and its history call (at start-up it is
// still starting), and short enough that the bars it lacks are the ticks of a few seconds.
constexpr std::int64_t made_ahead_keep_ms = 3000;

// Simulated histories made ahead. With the simulated source the cached command has nothing to
// read and answers at once, and a chart's load asks for the history only once it has that answer;
// at start-up the page is still busy starting then, so the history was made only after that wait.
// The cached command starts making it instead, and the history call of the same symbol, timeframe
// and session kind takes it (once) if it was started at most made_ahead_keep_ms before.
class MadeAhead {
public:
    struct Flight {
        runtime::AsyncMutex<> done; // held until the history is made
        std::optional<std::string> json;
    };

    static MadeAhead& instance()
    {
        // Never destroyed: a task making a history may still run while the process ends.
        static MadeAhead* made = new MadeAhead;
        return *made;
    }

    // The flight to fill with the history of `key` started at `now_ms`, with its lock held, or none
    // when one of that key is already on its way.
    std::optional<std::pair<std::shared_ptr<Flight>, runtime::AsyncLock<>>> start(
        const std::string& key, std::int64_t now_ms)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_flights, [now_ms](const auto& entry) { return !fresh(entry.second, now_ms); });
        if (m_flights.contains(key))
            return std::nullopt;
        auto flight = std::make_shared<Flight>();
        std::optional<runtime::AsyncLock<>> held = flight->done.try_lock();
        m_flights.emplace(key, Entry { flight, now_ms });
        return std::make_pair(std::move(flight), std::move(*held));
    }

    // The flight of `key` if one was started at most made_ahead_keep_ms before `now_ms`; it is
    // given out once.
    std::shared_ptr<Flight> take(const std::string& key, std::int64_t now_ms)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_flights.find(key);
        if (found == m_flights.end())
            return nullptr;
        Entry entry = std::move(found->second);
        m_flights.erase(found);
        return fresh(entry, now_ms) ? entry.flight : nullptr;
    }

private:
    struct Entry {
        std::shared_ptr<Flight> flight;
        std::int64_t started_ms = 0;
    };

    static bool fresh(const Entry& entry, std::int64_t now_ms)
    {
        return now_ms >= entry.started_ms && now_ms - entry.started_ms <= made_ahead_keep_ms;
    }

    std::mutex m_mutex; // never held across a wait
    std::unordered_map<std::string, Entry> m_flights;
};

std::string sim_key(const std::string& symbol, Timeframe tf, Hours hours)
{
    return fmt::format("{}\n{}\n{}", symbol, timeframe_info(tf).code, hours == Hours::Extended ? "ext" : "rth");
}

asio::awaitable<std::string> make_sim_history(std::string symbol, Timeframe tf, Hours hours, std::int64_t now_s)
{
    // A year of minute samples for "60": long enough to keep off the workers.
    auto building = runtime::run_blocking(
        [symbol = std::move(symbol), tf, hours, now_s] { return bars_json(sim_history(symbol, tf, hours, now_s)); });
    co_return co_await std::move(building);
}

asio::awaitable<void> fill_made_ahead(std::shared_ptr<MadeAhead::Flight> flight, runtime::AsyncLock<> held,
    std::string symbol, Timeframe tf, Hours hours, std::int64_t now_s)
{
    auto making = make_sim_history(std::move(symbol), tf, hours, now_s);
    flight->json = co_await std::move(making);
    held.unlock();
}

// The broker part of history for the minute and longer timeframes: only the days the cache lacks
// are asked for, and the answer is merged into the file under its lock.
asio::awaitable<JsonResult> cached_broker_history(CommandEnv env, std::string symbol, Timeframe tf, Hours hours)
{
    // Asked first: while TWS is away the answer comes at once, without reading the cache for nothing.
    auto connecting = env.ensure_connection();
    auto connection = co_await std::move(connecting);
    if (!connection)
        co_return std::unexpected(std::move(connection.error()));
    if (!(*connection)->is_connected())
        co_return std::unexpected(std::string(tws::not_connected_text));

    const std::filesystem::path file = bar_cache_path(env.bars_dir, symbol, tf, hours);
    // File work (and the fsync of the write) goes to the blocking pool, off the workers.
    auto reading = runtime::run_blocking([file] { return read_cached_series(file); });
    CachedSeries series = co_await std::move(reading);

    // A future's front contract rolls: its series holds one contract month, and the bars of the
    // one before are not merged with the new one's.
    std::string contract;
    if (market::symbol_kind(symbol) == market::SymbolKind::Future && !uses_continuous_future(symbol, tf)) {
        auto resolving = market::resolve_contract(*connection, symbol, env.wall_clock);
        auto resolved = co_await std::move(resolving);
        if (!resolved)
            co_return std::unexpected(std::move(resolved.error()));
        contract = resolved->last_trade_date_or_contract_month;
    }
    if (series.contract != contract)
        series.bars.clear();
    const std::vector<Bar>& cached = series.bars;
    const FetchPlan plan = plan_fetch(cached, env.wall_clock->now_s(), tf);

    // Weekly bars are built here from regular-hours daily bars.
    const bool weekly = tf == Timeframe::Week;
    ReceivedPages received;
    auto fetching = fetch_history(std::move(*connection), symbol, plan.days, weekly ? Timeframe::Day : tf,
        weekly ? Hours::Regular : hours, env.wall_clock, &received, PageEnds::CoverDays);
    BarsResult fetched = co_await std::move(fetching);
    const std::int64_t keep_s = keep_start(env.wall_clock->now_s(), tf);
    if (!fetched) {
        // The pages that came before the failed one are kept, unless they would leave a hole
        // between the cached bars and them that the next call, asking only from the newest bar on,
        // would never fill.
        const bool joins_cache = !cached.empty() && cached.back().time_s >= received.covered_from_s;
        if (!received.bars.empty() && (joins_cache || plan.cache == CacheUse::Drop)) {
            auto keeping =
                runtime::run_blocking([file, keep_s, joins_cache, contract, bars = std::move(received.bars)]() mutable {
                    store_fetched_bars(bar_cache_locks(), file, std::move(bars), keep_s,
                        joins_cache ? CacheUse::Keep : CacheUse::Drop, contract);
                });
            co_await std::move(keeping);
        }
        co_return std::unexpected(std::move(fetched.error()));
    }
    if (weekly && plan.cache == CacheUse::Keep) {
        // TWS counts the days of a daily request in trading days, so the days asked for since the
        // last cached week began reach back past it, into a week the answer holds only in part; its
        // weekly bar would replace the whole one in the file. The cached weeks before the last stay
        // (the present week is the limit, should the file hold a later one).
        const std::int64_t from_s = week_start(std::min(cached.back().time_s, env.wall_clock->now_s()));
        std::erase_if(*fetched, [from_s](const Bar& day) { return day.time_s < from_s; });
    }
    std::vector<Bar> bars = weekly ? weekly_bars(*fetched) : std::move(*fetched);

    auto storing =
        runtime::run_blocking([file, keep_s, cache = plan.cache, contract, bars = std::move(bars)]() mutable {
            return bars_json(store_fetched_bars(bar_cache_locks(), file, std::move(bars), keep_s, cache, contract));
        });
    co_return co_await std::move(storing);
}

asio::awaitable<JsonResult> broker_history(CommandEnv env, std::string symbol, Timeframe tf, Hours hours)
{
    if (!is_seconds_timeframe(tf)) {
        auto history = cached_broker_history(env, std::move(symbol), tf, hours);
        co_return co_await std::move(history);
    }

    // The seconds timeframes bypass the cache.
    auto connecting = env.ensure_connection();
    auto connection = co_await std::move(connecting);
    if (!connection)
        co_return std::unexpected(std::move(connection.error()));
    auto fetching = fetch_history(std::move(*connection), std::move(symbol), 1, tf, hours, env.wall_clock);
    BarsResult bars = co_await std::move(fetching);
    if (!bars)
        co_return std::unexpected(std::move(bars.error()));
    co_return bars_json(*bars);
}

} // namespace

runtime::JoinedCalls<JsonResult>& broker_history_calls()
{
    static runtime::JoinedCalls<JsonResult> calls;
    return calls;
}

asio::awaitable<std::expected<CommandSymbol, std::string>> symbol_and_source(CommandEnv env, std::string raw_symbol)
{
    auto clean = market::clean_symbol(raw_symbol);
    if (!clean)
        co_return std::unexpected(std::move(clean.error()));
    auto asking = env.is_sim();
    const bool sim = co_await std::move(asking);
    co_return CommandSymbol { std::move(*clean), sim };
}

asio::awaitable<JsonResult> history_command(CommandEnv env, std::string symbol, std::string tf_text, Hours hours)
{
    auto starting = symbol_and_source(env, std::move(symbol));
    auto start = co_await std::move(starting);
    if (!start)
        co_return std::unexpected(std::move(start.error()));
    // Both sources refuse the same texts.
    const std::optional<Timeframe> tf = parse_timeframe(tf_text);
    if (!tf)
        co_return std::unexpected(fmt::format("unknown timeframe {}", tf_text));

    if (start->sim) {
        if (auto ahead = MadeAhead::instance().take(sim_key(start->symbol, *tf, hours), env.wall_clock->now_ms())) {
            auto waiting = ahead->done.lock();
            auto finished = co_await std::move(waiting);
            // Empty only when the task making it was stopped first.
            if (ahead->json)
                co_return *ahead->json;
        }
        auto making = make_sim_history(start->symbol, *tf, hours, env.wall_clock->now_s());
        co_return co_await std::move(making);
    }

    // Charts of one symbol and timeframe that ask together make one fetch.
    std::string key = fmt::format(
        "{}\n{}\n{}\n{}", env.bars_dir.string(), start->symbol, tf_text, hours == Hours::Extended ? "ext" : "rth");
    auto joined =
        broker_history_calls().run(std::move(key), [env = std::move(env), symbol = start->symbol, tf = *tf, hours] {
            return broker_history(env, symbol, tf, hours);
        });
    co_return co_await std::move(joined);
}

asio::awaitable<JsonResult> cached_command(CommandEnv env, std::string symbol, std::string tf_text, Hours hours)
{
    auto starting = symbol_and_source(env, std::move(symbol));
    auto start = co_await std::move(starting);
    if (!start)
        co_return std::unexpected(std::move(start.error()));
    const std::optional<Timeframe> tf = parse_timeframe(tf_text);
    if (start->sim && tf) {
        const std::int64_t now_ms = env.wall_clock->now_ms();
        if (auto flight = MadeAhead::instance().start(sim_key(start->symbol, *tf, hours), now_ms)) {
            runtime::spawn("simulated history made ahead",
                fill_made_ahead(
                    std::move(flight->first), std::move(flight->second), start->symbol, *tf, hours, now_ms / 1000));
        }
    }
    if (start->sim || !tf)
        co_return std::string("[]");
    const std::filesystem::path file = bar_cache_path(env.bars_dir, start->symbol, *tf, hours);
    auto reading = runtime::run_blocking([file] { return bars_json(read_cached_bars(file)); });
    co_return co_await std::move(reading);
}

} // namespace pemola::history
