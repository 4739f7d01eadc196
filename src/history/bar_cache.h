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

// folder / "v2_{symbol with '.' and '/' as '_'}_{code}_{ext|rth}.json". Taking a Timeframe rather
// than the text from the page keeps anything but the ten codes out of the file name.
std::filesystem::path bar_cache_path(
    const std::filesystem::path& folder, std::string_view symbol, Timeframe tf, Hours hours);

// The bars of a cache file. A missing, unreadable or malformed file, or one with any element that
// is not a bar, gives an empty list. Elements are [t,o,h,l,c,v] or an object with exactly one each
// of the members t, o, h, l, c, v (other members skipped); t is an integer in the 64-bit range.
std::vector<Bar> read_cached_bars(const std::filesystem::path& file);
std::vector<Bar> parse_cached_bars(std::string_view json);

// Replaces the file with bars_json of the bars: written to a temporary file in the same folder,
// flushed to disk and renamed over the old one, so a crash leaves the old or the new file, never
// half of one. The folder is created with its parents. Bars with a value that is not finite are
// left out, since their null would make the whole file read back as empty.
std::expected<void, std::string> write_cached_bars(const std::filesystem::path& file, std::span<const Bar> bars);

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
// CacheUse::Drop the file's bars are left out), write the result and return it. A write failure is
// logged once per file and otherwise ignored: the merged bars are answered all the same.
std::vector<Bar> store_fetched_bars(BarCacheLocks& locks, const std::filesystem::path& file, std::vector<Bar> fetched,
    std::int64_t keep_start_s, CacheUse cache);

} // namespace pemola::history
