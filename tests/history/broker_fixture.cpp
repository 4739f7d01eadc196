/*
 * Drives the history commands against a scripted fake TWS. A test scripts the fake's answers to
 * historical requests with on_history. Each request the fake receives is decoded by field position
 * into a SeenRequest, which request_span, bar_seconds and span_bars turn into synthetic broker
 * bars for that span. The fixture connects to the fake without pacing, answers contract questions
 * for ES, NQ and YM, and builds a CommandEnv from its connection, its own cache folder and its
 * pinned wall clock. The fake's answers also read that clock.
 */
#include "broker_fixture.h"

#include "common/eastern_time.h"
#include "runtime/runtime.h"
#include "support/fake_tws_connection.h"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>
#include <fmt/format.h>

#include <asio/io_context.hpp>

#include <atomic>
#include <ostream>
#include <stdexcept>
#include <unistd.h>

namespace pemola::history::testing {

namespace fake = tws::fake;

namespace {

// Fields of a historical-bars request after its message id: the request id, the contract's twelve
// fields, include-expired, then these.
constexpr std::size_t contract_at = 1;
// With the twelve contract fields at 1 to 12 and include-expired at 13, the end time sits at 14,
// followed by bar size, duration, hours and what-to-show.
constexpr std::size_t end_at = 14;

// "YYYYMMDD-HH:MM:SS" in UTC (cctz's %Y would take all eight digits as the year).
std::int64_t parse_utc(const std::string& text)
{
    // Anything but seventeen characters with a dash at index 8 is refused with an exception naming
    // the text.
    if (text.size() != 17 || text[8] != '-')
        throw std::runtime_error("bad end time " + text);
    auto number = [&](std::size_t at, std::size_t length) { return std::stoi(text.substr(at, length)); };
    const cctz::civil_second civil(
        number(0, 4), number(4, 2), number(6, 2), number(9, 2), number(12, 2), number(15, 2));
    return cctz::convert(civil, cctz::utc_time_zone()).time_since_epoch().count();
}

asio::awaitable<bool> broker_source() { co_return false; }

// Resolves to the failure text when one is set, otherwise to the shared connection.
asio::awaitable<std::expected<std::shared_ptr<market::Connection>, std::string>> hand_out(
    std::shared_ptr<market::Connection> connection, std::optional<std::string> failure)
{
    if (failure)
        co_return std::unexpected(*failure);
    co_return connection;
}

} // namespace

// Prints every field, so a failed gtest comparison of requests shows both sides in full.
std::ostream& operator<<(std::ostream& out, const SeenRequest& r)
{
    return out << fmt::format("{{{} {} {} {} {} {} {} end '{}' '{}' '{}' rth {} {}}}", r.symbol, r.sec_type, r.expiry,
               r.strike, r.right, r.exchange, r.trading_class, r.end, r.bar_size, r.duration, r.use_rth,
               r.what_to_show);
}

// Field 1 holds the contract id and is not kept. The symbol is field 2, the exchange field 8 and
// the trading class field 12.
SeenRequest seen_request(const fake::Request& request)
{
    SeenRequest r;
    r.symbol = request.field(contract_at + 1);
    r.sec_type = request.field(contract_at + 2);
    r.expiry = request.field(contract_at + 3);
    r.strike = request.field(contract_at + 4);
    r.right = request.field(contract_at + 5);
    r.exchange = request.field(contract_at + 7);
    r.trading_class = request.field(contract_at + 11);
    r.end = request.field(end_at);
    r.bar_size = request.field(end_at + 1);
    r.duration = request.field(end_at + 2);
    r.use_rth = request.field(end_at + 3);
    r.what_to_show = request.field(end_at + 4);
    return r;
}

SeenRequest expected_request(
    std::string end, std::string bar_size, std::string duration, std::string use_rth, std::string what_to_show)
{
    SeenRequest r;
    r.end = std::move(end);
    r.bar_size = std::move(bar_size);
    r.duration = std::move(duration);
    r.use_rth = std::move(use_rth);
    r.what_to_show = std::move(what_to_show);
    return r;
}

// Uses the same layout parse_utc reads, so utc_text(t) parses back to t.
std::string utc_text(std::int64_t unix_s)
{
    return cctz::format(
        "%Y%m%d-%H:%M:%S", cctz::time_point<cctz::seconds>(cctz::seconds(unix_s)), cctz::utc_time_zone());
}

Span request_span(const SeenRequest& request, std::int64_t now)
{
    const std::int64_t end = request.end.empty() ? now : parse_utc(request.end);
    const std::int64_t count = std::stoll(request.duration);
    const char unit = request.duration.back();
    // std::stoll stops at the space, so "3 Y" gives count 3. A last letter of S counts seconds, D
    // counts days, and any other letter counts years of 365 days, so "3 Y" spans 3 × 365 × 86400 =
    // 94,608,000 seconds.
    const std::int64_t seconds = unit == 'S' ? count : unit == 'D' ? count * day_s : count * 365 * day_s;
    return { end - seconds, end };
}

std::int64_t bar_seconds(const std::string& bar_size)
{
    const std::pair<const char*, std::int64_t> sizes[] = {
        { "1 secs", 1 },
        { "15 secs", 15 },
        { "30 secs", 30 },
        { "1 min", 60 },
        { "2 mins", 120 },
        { "5 mins", 300 },
        { "15 mins", 900 },
        { "1 hour", 3600 },
        { "1 day", day_s },
        { "1 week", 7 * day_s },
    };
    for (const auto& [text, seconds] : sizes)
        if (bar_size == text)
            return seconds;
    // An unknown text throws instead of defaulting to some length.
    throw std::runtime_error("unknown bar size " + bar_size);
}

tws::HistoricalBar broker_bar(std::int64_t t, bool date_only, double price)
{
    tws::HistoricalBar bar;
    if (date_only) {
        const common::Date date = common::et_date(t);
        bar.time = fmt::format("{:04}{:02}{:02}", date.year(), date.month(), date.day());
    } else {
        bar.time = std::to_string(t);
    }
    // High is price + 2, low price − 1, close price + 1 and volume 100, so low < open < close <
    // high in every bar.
    bar.open = price;
    bar.high = price + 2;
    bar.low = price - 1;
    bar.close = price + 1;
    bar.volume = 100;
    return bar;
}

std::vector<tws::HistoricalBar> span_bars(const SeenRequest& request, std::int64_t now)
{
    const Span span = request_span(request, now);
    const std::int64_t step = bar_seconds(request.bar_size);
    const bool date_only = step >= day_s;
    // The price depends only on the minute of t: t = 120 gives 5000 + 2 × 0.25 = 5000.5. The
    // pattern repeats every 1000 minutes.
    auto price = [&](std::int64_t t) { return 5000.0 + static_cast<double>((t / 60) % 1000) * 0.25; };
    std::vector<tws::HistoricalBar> bars;
    for (std::int64_t t : { span.start, span.start + step, span.end - step })
        bars.push_back(broker_bar(t, date_only, price(t)));
    return bars;
}

tws::Contract listed_front_future(const std::string& symbol)
{
    tws::Contract c;
    // Any other symbol gets an empty contract, which the fixture's contract-data answer turns into
    // error 200.
    if (symbol != "ES" && symbol != "NQ" && symbol != "YM")
        return c;
    c.symbol = symbol;
    c.sec_type = "FUT";
    c.exchange = symbol == "YM" ? "CBOT" : "CME";
    c.currency = "USD";
    c.last_trade_date_or_contract_month = "20240920";
    c.local_symbol = symbol + "U4";
    return c;
}

BrokerFixture::BrokerFixture()
{
    // The process id keeps parallel test processes apart, and the counter keeps fixtures within
    // one process apart.
    static std::atomic<int> counter { 0 };
    bars_dir = std::filesystem::temp_directory_path() /
        fmt::format("pemola-history-test-{}-{}", ::getpid(), counter++) / "bars";
    // Pacing has tests of its own; these look at what is asked, not when.
    connection = pemola::testing::connect_to_fake(
        tws, 21, {}, market::HistoryPacing { &runtime::steady_clock(), market::HistoryLimits::unpaced() });
    tws.on(fake::request::contract_data, [](const fake::Request& request, fake::Reply& reply) {
        tws::ContractDetails listed;
        // Field 3 of a contract-data request is read as the symbol.
        listed.contract = listed_front_future(request.field(3));
        if (listed.contract.symbol.empty()) {
            reply.error(request.request_id, 200, "No security definition has been found for the request");
            return;
        }
        reply.contract_data(request.request_id, listed);
        reply.contract_data_end(request.request_id);
    });
}

// Removes the parent, the whole per-fixture folder, not only bars.
BrokerFixture::~BrokerFixture() { std::filesystem::remove_all(bars_dir.parent_path()); }

void BrokerFixture::on_history(Answer answer)
{
    // The answer is moved into the fake's handler, which decodes each request into a SeenRequest
    // and passes it along with the raw request and the reply.
    tws.on(
        fake::request::historical_data, [answer = std::move(answer)](const fake::Request& request, fake::Reply& reply) {
            answer(seen_request(request), request, reply);
        });
}

std::vector<SeenRequest> BrokerFixture::history_requests() const
{
    std::vector<SeenRequest> seen;
    // Decodes every historical request the fake has recorded so far.
    for (const fake::Request& request : tws.requests(fake::request::historical_data))
        seen.push_back(seen_request(request));
    return seen;
}

CommandEnv BrokerFixture::env()
{
    CommandEnv env;
    env.bars_dir = bars_dir;
    env.is_sim = [] { return broker_source(); };
    // Captures this, so connect_failure is read at each call and a test may set it after env().
    // The environment also points at wall_clock, so the fixture must outlive it.
    env.ensure_connection = [this] { return hand_out(connection, connect_failure); };
    env.wall_clock = &wall_clock;
    return env;
}

} // namespace pemola::history::testing
