// History on fixed datasets:
//   - simulated "60" history: a year of minute samples of sim_price, resampled to hours, against
//     one sim_price call as the unit; and the whole history command for it (the samples, the hour
//     bars, their JSON reply), through the runtime's blocking pool as the command runs;
//   - a 25,000-bar cache file read, merged with a day of fetched bars and written (with fsync), the
//     path a broker history call takes after its fetch; and its parts;
//   - reading the same file with nlohmann::json, as a ratio to the simdjson reader.
// The file lives in the temporary folder (TMPDIR), so point TMPDIR at the disk to measure.

#include "history/bar_cache.h"
#include "history/bar_ops.h"
#include "history/history_command.h"
#include "history/sim_bars.h"
#include "market/sim_price.h"
#include "runtime/runtime.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pemola::history {
namespace {

namespace fs = std::filesystem;

// Wednesday 10 July 2024, 12:00:30 New York.
constexpr std::int64_t fixed_now = 1720627230;
constexpr std::size_t cache_bars = 25'000;
constexpr std::size_t fetched_bars = 390; // a regular session of minute bars

// 25,000 one-minute ES bars (all hours) ending at fixed_now, with a day of them as the fetch.
struct CacheDataset {
    fs::path folder;
    fs::path file;
    std::vector<Bar> bars;
    std::vector<Bar> fetched;

    CacheDataset()
    {
        std::vector<Bar> all = sim_minute_bars("ES", fixed_now - 30 * 86400, Hours::Extended, fixed_now);
        bars.assign(all.end() - static_cast<std::ptrdiff_t>(cache_bars), all.end());
        fetched.assign(bars.end() - static_cast<std::ptrdiff_t>(fetched_bars), bars.end());
        folder = fs::temp_directory_path() / ("pemola-history-bench-" + std::to_string(::getpid()));
        file = folder / "v2_ES_1_ext.json";
        reset();
    }
    ~CacheDataset() { fs::remove_all(folder); }

    void reset() const
    {
        if (!write_cached_bars(file, bars))
            std::abort();
    }
};

const CacheDataset& dataset()
{
    static const CacheDataset data;
    return data;
}

std::string file_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void BM_SimPrice(benchmark::State& state)
{
    std::int64_t t = fixed_now;
    for (auto _ : state)
        benchmark::DoNotOptimize(market::sim_price("ES", t++));
}
BENCHMARK(BM_SimPrice);

void BM_SimHistoryHourES(benchmark::State& state)
{
    std::size_t bars = 0;
    for (auto _ : state) {
        std::vector<Bar> hours = sim_history("ES", Timeframe::Hour1, Hours::Extended, fixed_now);
        bars = hours.size();
        benchmark::DoNotOptimize(hours.data());
    }
    state.counters["hour_bars"] = static_cast<double>(bars);
}
BENCHMARK(BM_SimHistoryHourES)->Unit(benchmark::kMillisecond);

void BM_SimHistoryHourSPYRegular(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sim_history("SPY", Timeframe::Hour1, Hours::Regular, fixed_now).data());
}
BENCHMARK(BM_SimHistoryHourSPYRegular)->Unit(benchmark::kMillisecond);

asio::awaitable<bool> simulated_source() { co_return true; }
asio::awaitable<std::expected<std::shared_ptr<market::Connection>, std::string>> no_broker()
{
    co_return std::unexpected(std::string("no broker in a simulated run"));
}

// The history command with the simulated source: symbol, timeframe "60", ext.
void BM_HistoryCommandSimHour(benchmark::State& state, std::string symbol, bool ext)
{
    const runtime::PinnedWallClock fixed_clock { fixed_now * 1000 };
    const CommandEnv env { fs::temp_directory_path(), [] { return simulated_source(); }, [] { return no_broker(); },
        &fixed_clock };
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        JsonResult reply =
            runtime::block_on(history_command(env, symbol, "60", (ext ? Hours::Extended : Hours::Regular)));
        if (!reply) {
            state.SkipWithError(reply.error().c_str());
            break;
        }
        reply_bytes = reply->size();
    }
    state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
}
BENCHMARK_CAPTURE(BM_HistoryCommandSimHour, ES_ext, std::string("ES"), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HistoryCommandSimHour, SPY_rth, std::string("SPY"), false)->Unit(benchmark::kMillisecond);

void BM_CacheReadMergeWrite(benchmark::State& state)
{
    const CacheDataset& data = dataset();
    BarCacheLocks locks;
    for (auto _ : state) {
        std::vector<Bar> merged = store_fetched_bars(locks, data.file, data.fetched, 0, CacheUse::Keep);
        if (merged.size() != cache_bars)
            state.SkipWithError("merge changed the bar count");
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(data.file));
}
BENCHMARK(BM_CacheReadMergeWrite)->Unit(benchmark::kMillisecond);

void BM_CacheReadSimdjson(benchmark::State& state)
{
    const CacheDataset& data = dataset();
    for (auto _ : state) {
        std::vector<Bar> bars = read_cached_bars(data.file);
        if (bars.size() != cache_bars)
            state.SkipWithError("short read");
    }
}
BENCHMARK(BM_CacheReadSimdjson)->Unit(benchmark::kMillisecond);

void BM_CacheReadNlohmann(benchmark::State& state)
{
    const CacheDataset& data = dataset();
    for (auto _ : state) {
        nlohmann::json json = nlohmann::json::parse(file_text(data.file));
        std::vector<Bar> bars;
        bars.reserve(json.size());
        for (const auto& element : json)
            bars.push_back(
                { element.at("t").get<std::int64_t>(), element.at("o").get<double>(), element.at("h").get<double>(),
                    element.at("l").get<double>(), element.at("c").get<double>(), element.at("v").get<double>() });
        if (bars.size() != cache_bars)
            state.SkipWithError("short read");
    }
}
BENCHMARK(BM_CacheReadNlohmann)->Unit(benchmark::kMillisecond);

void BM_BarsJson(benchmark::State& state)
{
    const CacheDataset& data = dataset();
    for (auto _ : state)
        benchmark::DoNotOptimize(bars_json(data.bars).size());
}
BENCHMARK(BM_BarsJson)->Unit(benchmark::kMillisecond);

void BM_CacheWrite(benchmark::State& state)
{
    const CacheDataset& data = dataset();
    for (auto _ : state)
        if (!write_cached_bars(data.file, data.bars))
            state.SkipWithError("write failed");
}
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pemola::history
