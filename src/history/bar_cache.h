#pragma once
// The bar cache: one JSON file per symbol, timeframe and session kind, read leniently (any fault
// reads as an empty list, which only costs a full fetch) and replaced whole.

#include "history/bar.h"
#include "history/fetch_plan.h"
#include "history/timeframe.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pemola::history {

// 25,000 bars take about 2 MB: a file this large is not one this program wrote.
inline constexpr std::uintmax_t largest_cache_file_bytes = std::uintmax_t { 256 } * 1024 * 1024;

// folder / "v2_{symbol with '.' and '/' as '_'}_{code}_{ext|rth}.json". Taking a Timeframe rather
// than the text from the page keeps anything but the ten codes out of the file name.
std::filesystem::path bar_cache_path(
    const std::filesystem::path& folder, std::string_view symbol, Timeframe tf, Hours hours);

// The bars of a cache file. A missing, unreadable or malformed file, or one with any element that
// is not a bar, gives an empty list; so does anything but a regular file (opened without blocking)
// and a file over `largest_bytes`. Elements are [t,o,h,l,c,v] or an object with exactly one each
// of the members t, o, h, l, c, v (other members skipped); t is an integer in the 64-bit range.
std::vector<Bar> read_cached_bars(
    const std::filesystem::path& file, std::uintmax_t largest_bytes = largest_cache_file_bytes);
std::vector<Bar> parse_cached_bars(std::string_view json);

// A cache file with what it says of its bars. Futures at the timeframes that use the front
// contract are stored as {"contract": expiry, "bars": [...]}, so that the bars of one contract
// month are never merged with the next one's after a roll; every other file is the plain list,
// which reads with an empty contract.
struct CachedSeries {
    std::vector<Bar> bars;
    std::string contract;
};
CachedSeries read_cached_series(
    const std::filesystem::path& file, std::uintmax_t largest_bytes = largest_cache_file_bytes);

// Replaces the file with bars_json of the bars: written to a temporary file in the same folder,
// flushed to disk and renamed over the old one, so a crash leaves the old or the new file, never
// half of one. The folder is created with its parents. Bars with a value that is not finite are
// left out, since their null would make the whole file read back as empty.
// With a `contract`, the file says whose bars they are (CachedSeries).
std::expected<void, std::string> write_cached_bars(
    const std::filesystem::path& file, std::span<const Bar> bars, std::string_view contract = {});

// Serialises the read-merge-write of each cache file between concurrent history calls, so two
// calls for one file never interleave and neither loses the other's bars. A plain mutex: hold it
// only around the synchronous read, merge and write, never across a broker request or any other
// wait. One mutex per path, kept for the life of the process (there are only as many as files).
class BarCacheLocks {
public:
    std::unique_lock<std::mutex> lock(const std::filesystem::path& file);

private:
    std::mutex m_table_mutex;
    std::unordered_map<std::string, std::unique_ptr<std::mutex>> m_file_mutexes;
};

// The process-wide set the history command uses.
BarCacheLocks& bar_cache_locks();

// The tail of a broker history call, under the file's lock: read the file again (the cache may
// have grown while the broker answered), merge the fetched bars into it (merge_cached_bars; with
// CacheUse::Drop the file's bars are left out, and so are they when the file belongs to another
// `contract`), write the result and return it. A write failure is
// logged once per file and otherwise ignored: the merged bars are answered all the same.
std::vector<Bar> store_fetched_bars(BarCacheLocks& locks, const std::filesystem::path& file, std::vector<Bar> fetched,
    std::int64_t keep_start_s, CacheUse cache, std::string_view contract = {});

} // namespace pemola::history
