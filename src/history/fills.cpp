/*
 * Turns the broker's execution records into fills for one symbol and writes them as a JSON array,
 * or makes up fills with the simulated source. fills_command picks the source first: simulated SPX
 * gets the demo table, and any other simulated symbol gets an empty array. Otherwise it fetches
 * all executions and passes them through fills_of, which keeps those of the exact symbol. Each
 * fill's time comes from parse_exec_time, which accepts a UTC form and a zoned wall-clock form.
 * Executions with unreadable times are dropped rather than failing the whole answer.
 */
#include "history/fills.h"

#include "common/json_writer.h"
#include "history/bar.h"
#include "market/symbols.h"

#include <cctz/time_zone.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

namespace pemola::history {

namespace {

// One made-up execution, placed on the given day by its New York hour and minute.
struct DemoFill {
    std::uint32_t hour; // New York wall clock, today
    std::uint32_t minute;
    bool buy;
    double qty;
    double price;
    std::string_view what;
};

// time (hour, minute), buy, quantity, price, contract
constexpr std::array<DemoFill, 2> demo_table { {
    { 10, 32, true, 2.0, 12.4, "SPX 7705C" },
    { 11, 7, false, 2.0, 18.1, "SPX 7705C" },
} };

// "YYYYMMDD" then, after the separator, "HH:MM:SS".
constexpr std::size_t date_length = 8;
constexpr std::size_t time_length = 8;

// The six ASCII whitespace characters, tested directly so no locale or negative char value is
// involved.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only all-digit text reaches from_chars, and callers pass at most four digits, so the value
// cannot overflow an int.
std::optional<int> digits(std::string_view text)
{
    int value = 0;
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::optional<cctz::civil_second> read_date_time(std::string_view date, std::string_view time)
{
    // The time must be exactly "HH:MM:SS": the colons at indexes 2 and 5 are checked here, and the
    // digits between them by digits().
    if (date.size() != date_length || time.size() != time_length || time[2] != ':' || time[5] != ':')
        return std::nullopt;
    auto year = digits(date.substr(0, 4));
    auto month = digits(date.substr(4, 2));
    auto day = digits(date.substr(6, 2));
    auto hour = digits(time.substr(0, 2));
    auto minute = digits(time.substr(3, 2));
    auto second = digits(time.substr(6, 2));
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // civil_second normalises out-of-range fields (month 13 becomes January); such a text is unreadable.
    const cctz::civil_second civil(*year, *month, *day, *hour, *minute, *second);
    if (civil.month() != *month || civil.day() != *day || civil.hour() != *hour || civil.minute() != *minute ||
        civil.second() != *second)
        return std::nullopt;
    return civil;
}

// A zone name as the time-zone database spells them ("America/New_York", "Etc/GMT+5"). The library
// opens the name as a path below the zone folder (or as given, when absolute), so a name from the
// wire is held to these characters first.
bool is_zone_name(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name == "localtime")
        return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
            c == '+' || c == '/';
    });
}

const cctz::time_zone& new_york()
{
    static const cctz::time_zone zone = [] {
        cctz::time_zone tz;
        cctz::load_time_zone("America/New_York", &tz);
        return tz;
    }();
    return zone;
}

std::int64_t unix_seconds(cctz::time_point<cctz::seconds> instant) { return instant.time_since_epoch().count(); }

} // namespace

// Fields are written in a fixed order, time first, matching the shape given in the header.
std::string fills_json(std::span<const Fill> fills)
{
    common::JsonWriter writer;
    writer.begin_array();
    for (const Fill& fill : fills) {
        writer.begin_object();
        write_t_field(writer, fill.time_s);
        writer.field("buy", fill.buy).field("qty", fill.qty).field("price", fill.price).field("what", fill.what);
        writer.end_object();
    }
    writer.end_array();
    return writer.take();
}

// Only entries already past are kept. For example, at 10:45 New York time only the 10:32 buy is
// returned, and from 11:07 on both fills are.
std::vector<Fill> demo_fills(common::Date today, std::int64_t now_s)
{
    std::vector<Fill> fills;
    for (const DemoFill& entry : demo_table) {
        const std::int64_t t = common::et_to_unix(today, entry.hour, entry.minute);
        if (t < now_s)
            fills.push_back({ t, entry.buy, entry.qty, entry.price, std::string(entry.what) });
    }
    return fills;
}

std::optional<std::int64_t> parse_exec_time(std::string_view text)
{
    text = trim(text);
    // The shortest readable text is 17 characters: an 8-digit date, one separator and an
    // 8-character time.
    if (text.size() < date_length + 1 + time_length)
        return std::nullopt;
    const std::string_view date = text.substr(0, date_length);

    // A dash marks the UTC form; only the 8 time characters after it are read, and any trailing
    // text is ignored.
    if (text[date_length] == '-') {
        auto civil = read_date_time(date, text.substr(date_length + 1, time_length));
        if (!civil)
            return std::nullopt;
        return unix_seconds(cctz::convert(*civil, cctz::utc_time_zone()));
    }

    // One blank between date and time; older TWS versions write two.
    std::string_view rest = text.substr(date_length);
    // Safe to index, because the length check above leaves at least 9 characters in rest.
    if (!is_blank(rest.front()))
        return std::nullopt;
    // Trimming absorbs one or more blanks between date and time, as well as trailing ones.
    rest = trim(rest);
    if (rest.size() < time_length)
        return std::nullopt;
    auto civil = read_date_time(date, rest.substr(0, time_length));
    if (!civil)
        return std::nullopt;

    // Whatever follows the time, trimmed, is taken as the zone name. It may be empty, in which
    // case New York is used.
    const std::string_view zone_name = trim(rest.substr(time_length));
    cctz::time_zone zone = new_york();
    // A name is loaded only after passing is_zone_name. If the load fails, the New York default
    // stands.
    if (cctz::time_zone named; is_zone_name(zone_name) && cctz::load_time_zone(std::string(zone_name), &named))
        zone = named;

    const cctz::time_zone::civil_lookup found = zone.lookup(*civil);
    // A wall time inside a spring-forward gap never happened, so it is rejected rather than
    // shifted.
    if (found.kind == cctz::time_zone::civil_lookup::SKIPPED)
        return std::nullopt;
    // For a repeated time `pre` is the earlier instant; for a unique one all three agree.
    return unix_seconds(found.pre);
}

std::vector<Fill> fills_of(std::span<const tws::Execution> executions, std::string_view symbol)
{
    std::vector<Fill> fills;
    for (const tws::Execution& execution : executions) {
        if (execution.contract.symbol != symbol)
            continue;
        std::optional<std::int64_t> t = parse_exec_time(execution.time);
        if (!t)
            continue;
        const std::string& local = execution.contract.local_symbol;
        // Any side other than "BOT" counts as a sale. What shows the local symbol, or the
        // requested symbol when the local one is empty.
        fills.push_back({ *t, execution.side == "BOT", execution.shares, execution.price,
            local.empty() ? std::string(symbol) : local });
    }
    return fills;
}

asio::awaitable<JsonResult> fills_command(CommandEnv env, std::string symbol)
{
    auto starting = symbol_and_source(env, std::move(symbol));
    auto start = co_await std::move(starting);
    if (!start)
        co_return std::unexpected(std::move(start.error()));
    // With the simulated source only SPX has demo fills; every other symbol gets an empty array.
    if (start->sim) {
        if (start->symbol != "SPX")
            co_return std::string("[]");
        const std::int64_t now_s = env.wall_clock->now_s();
        co_return fills_json(demo_fills(common::et_date(now_s), now_s));
    }

    auto connecting = env.ensure_connection();
    auto connection = co_await std::move(connecting);
    if (!connection)
        co_return std::unexpected(std::move(connection.error()));
    // The client gathers the whole stream up to its end marker and fails it as a whole on an error.
    auto requesting = (*connection)->wire->executions();
    auto executions = co_await std::move(requesting);
    if (!executions)
        co_return std::unexpected(std::move(executions.error()));
    co_return fills_json(fills_of(*executions, start->symbol));
}

} // namespace pemola::history
