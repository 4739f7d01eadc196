#include "history/bar_cache.h"

#include "history/bar_ops.h"

#include "common/atomic_file.h"
#include "common/json_writer.h"
#include "common/log.h"

#include <simdjson.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

namespace pemola::history {

namespace fs = std::filesystem;
namespace dom = simdjson::dom;

namespace {

constexpr std::size_t field_count = 6; // t o h l c v

std::optional<std::int64_t> read_time(dom::element value)
{
    if (value.type() != dom::element_type::INT64)
        return std::nullopt; // a fraction, an exponent or beyond the signed range
    return std::int64_t(value);
}

std::optional<double> read_price(dom::element value)
{
    switch (value.type()) {
    case dom::element_type::DOUBLE:
        return double(value);
    case dom::element_type::INT64:
        return static_cast<double>(std::int64_t(value));
    case dom::element_type::UINT64:
        return static_cast<double>(std::uint64_t(value));
    default:
        return std::nullopt;
    }
}

// Stores value number `index` (0 = t .. 5 = v) into the bar.
bool read_field(Bar& bar, std::size_t index, dom::element value)
{
    if (index == 0) {
        auto t = read_time(value);
        if (!t)
            return false;
        bar.time_s = *t;
        return true;
    }
    auto price = read_price(value);
    if (!price)
        return false;
    std::array<double*, field_count> slots { nullptr, &bar.o, &bar.h, &bar.l, &bar.c, &bar.v };
    *slots[index] = *price;
    return true;
}

std::optional<Bar> read_array_bar(dom::array values)
{
    if (values.size() != field_count)
        return std::nullopt;
    Bar bar;
    std::size_t index = 0;
    for (dom::element value : values)
        if (!read_field(bar, index++, value))
            return std::nullopt;
    return bar;
}

// Index of a bar member name, or field_count for any other name.
std::size_t member_index(std::string_view key)
{
    static constexpr std::string_view names = "tohlcv";
    if (key.size() != 1)
        return field_count;
    std::size_t index = names.find(key[0]);
    return index == std::string_view::npos ? field_count : index;
}

std::optional<Bar> read_object_bar(dom::object members)
{
    Bar bar;
    std::array<bool, field_count> seen {};
    for (dom::key_value_pair member : members) {
        std::size_t index = member_index(member.key);
        if (index == field_count)
            continue;
        if (seen[index] || !read_field(bar, index, member.value))
            return std::nullopt;
        seen[index] = true;
    }
    if (!std::ranges::all_of(seen, [](bool b) { return b; }))
        return std::nullopt;
    return bar;
}

CachedSeries parse_document(const simdjson::padded_string& text)
{
    // One parser for every read, kept with its buffers (a few times the largest file read): a
    // parser made for each read allocates and faults in fresh buffers every time, which costs more
    // than the parse. Reads take turns; the parse itself is short.
    static std::mutex parser_mutex;
    static dom::parser parser;
    std::lock_guard lock(parser_mutex);
    dom::element root;
    if (parser.parse(text).get(root) != simdjson::SUCCESS)
        return {};
    // A plain list, or {"contract": "...", "bars": [...]} for a futures series.
    CachedSeries series;
    if (root.type() == dom::element_type::OBJECT) {
        std::string_view contract;
        if (root["contract"].get(contract) != simdjson::SUCCESS || root["bars"].get(root) != simdjson::SUCCESS)
            return {};
        series.contract = std::string(contract);
    }
    dom::array elements;
    if (root.get_array().get(elements) != simdjson::SUCCESS)
        return {};
    std::vector<Bar>& bars = series.bars;
    bars.reserve(elements.size());
    for (dom::element element : elements) {
        std::optional<Bar> bar;
        if (element.type() == dom::element_type::ARRAY)
            bar = read_array_bar(dom::array(element));
        else if (element.type() == dom::element_type::OBJECT)
            bar = read_object_bar(dom::object(element));
        if (!bar)
            return {};
        bars.push_back(*bar);
    }
    return series;
}

std::string cache_file_name(std::string_view symbol, Timeframe tf, Hours hours)
{
    std::string name = "v2_";
    for (char c : symbol)
        name.push_back(c == '.' || c == '/' ? '_' : c);
    name += '_';
    name += timeframe_info(tf).code;
    name += hours == Hours::Extended ? "_ext.json" : "_rth.json";
    return name;
}

} // namespace

fs::path bar_cache_path(const fs::path& folder, std::string_view symbol, Timeframe tf, Hours hours)
{
    return folder / cache_file_name(symbol, tf, hours);
}

std::vector<Bar> parse_cached_bars(std::string_view json) { return parse_document(simdjson::padded_string(json)).bars; }

std::vector<Bar> read_cached_bars(const fs::path& file, std::uintmax_t largest_bytes)
{
    return read_cached_series(file, largest_bytes).bars;
}

CachedSeries read_cached_series(const fs::path& file, std::uintmax_t largest_bytes)
{
    // Opened without blocking, so a FIFO or a device put in the file's place cannot hold the
    // reader; only a regular file of a sane size is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info { };
    std::optional<simdjson::padded_string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uintmax_t>(info.st_size) <= largest_bytes) {
        text.emplace(static_cast<std::size_t>(info.st_size));
        std::size_t filled = 0;
        while (filled < text->size()) {
            const ssize_t n = ::read(fd, text->data() + filled, text->size() - filled);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            filled += static_cast<std::size_t>(n);
        }
        if (filled != text->size())
            text.reset(); // shorter than it said: being replaced, or unreadable
    }
    ::close(fd);
    return text ? parse_document(*text) : CachedSeries {};
}

std::expected<void, std::string> write_cached_bars(
    const fs::path& file, std::span<const Bar> bars, std::string_view contract)
{
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return std::unexpected("cannot create " + file.parent_path().string() + ": " + error.message());

    std::string text;
    if (std::ranges::all_of(bars, is_finite_bar)) {
        text = bars_json(bars);
    } else {
        std::vector<Bar> finite;
        finite.reserve(bars.size());
        std::ranges::copy_if(bars, std::back_inserter(finite), is_finite_bar);
        text = bars_json(finite);
    }

    if (!contract.empty()) {
        std::string tagged = R"({"contract":)";
        common::append_json_string(tagged, contract);
        tagged += R"(,"bars":)";
        tagged += text;
        tagged += '}';
        text = std::move(tagged);
    }
    if (auto written = common::replace_file(file, text); !written)
        return std::unexpected("cannot write " + file.string() + ": " + written.error().message());
    return {};
}

std::unique_lock<std::mutex> BarCacheLocks::lock(const fs::path& file)
{
    std::mutex* file_mutex;
    {
        std::lock_guard table_guard(m_table_mutex);
        auto& slot = m_file_mutexes[file.string()];
        if (!slot)
            slot = std::make_unique<std::mutex>();
        file_mutex = slot.get();
    }
    return std::unique_lock(*file_mutex);
}

BarCacheLocks& bar_cache_locks()
{
    static BarCacheLocks locks;
    return locks;
}

std::vector<Bar> store_fetched_bars(BarCacheLocks& locks, const fs::path& file, std::vector<Bar> fetched,
    std::int64_t keep_start_s, CacheUse cache, std::string_view contract)
{
    auto guard = locks.lock(file);
    CachedSeries cached;
    if (cache == CacheUse::Keep)
        cached = read_cached_series(file);
    if (cached.contract != contract)
        cached.bars.clear(); // another contract month's bars never join this one's
    std::vector<Bar> merged = merge_cached_bars(cached.bars, std::move(fetched), keep_start_s);
    // The answer does not depend on the file: a failed write only costs the next call a longer fetch.
    if (auto written = write_cached_bars(file, merged, contract); !written)
        common::log_once(
            file.string() + " write", "bar cache", "cannot write " + file.string() + ": " + written.error());
    return merged;
}

} // namespace pemola::history
