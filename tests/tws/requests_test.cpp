/*
 * Checks the bytes that the request encoders produce. fields_of reads each frame's four-byte
 * big-endian length prefix and compares it with the number of bytes that follow. It checks that
 * the last byte is NUL, then splits the body at every NUL. The tables compare these fields with
 * the expected lists, so a field out of order, missing or added shows. Three contract builders
 * feed the encoders. Further tests cover the handshake greeting and the text forms of end times
 * and durations.
 */
#include "tws/requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemola::tws {
namespace {

// The fields of one frame; fails the test when the length prefix or the terminators are wrong.
std::vector<std::string> fields_of(std::string const& frame)
{
    EXPECT_GE(frame.size(), 4u);
    auto const* p = reinterpret_cast<unsigned char const*>(frame.data());
    // The four bytes are combined high byte first; for example, 00 00 01 02 gives 258.
    std::size_t const length = (std::size_t { p[0] } << 24) | (std::size_t { p[1] } << 16) |
        (std::size_t { p[2] } << 8) | std::size_t { p[3] };
    EXPECT_EQ(length, frame.size() - 4);
    EXPECT_EQ(frame.back(), '\0');
    std::vector<std::string> fields;
    std::string current;
    // Each NUL closes a field, so two NULs in a row give an empty field. Bytes after the last NUL
    // would be dropped, which is why the final byte is checked to be NUL.
    for (std::size_t i = 4; i < frame.size(); ++i) {
        if (frame[i] == '\0') {
            fields.push_back(current);
            current.clear();
        } else {
            current += frame[i];
        }
    }
    return fields;
}

// Fields left at their defaults appear in the expected lists as "0" for the numbers and "" for the
// text.
Contract es_future()
{
    Contract c;
    c.symbol = "ES";
    c.sec_type = "FUT";
    c.exchange = "CME";
    c.currency = "USD";
    return c;
}

Contract spx_call()
{
    Contract c;
    c.symbol = "SPX";
    c.sec_type = "OPT";
    c.last_trade_date_or_contract_month = "20240105";
    c.strike = 4705;
    c.right = "C";
    c.exchange = "SMART";
    c.currency = "USD";
    c.trading_class = "SPXW";
    return c;
}

// An option as TWS describes it in its contract details: every field set and each one different,
// so that a field left out, repeated or put in another's place shows.
Contract spx_option_from_tws()
{
    // Adds the remaining contract fields, each with a value that no other field has, so a field
    // written into another's slot fails the comparison.
    Contract c = spx_call();
    c.con_id = 688'123'456;
    c.multiplier = "100";
    c.primary_exchange = "CBOE";
    c.local_symbol = "SPXW  240105C04705000";
    return c;
}

using Fields = std::vector<std::string>;

TEST(Requests, WireFields)
{
    HistoricalBarsRequest bars;
    bars.contract = es_future();
    bars.end_time_s = 1'704'205'800; // 2024-01-02 14:30:00 UTC
    bars.duration = { 3, DurationUnit::Days };
    bars.bar_size = "1 min";
    bars.what_to_show = "TRADES";
    bars.hours = TradingHours::All;

    HistoricalBarsRequest midpoint;
    midpoint.contract = spx_call();
    midpoint.duration = { 1, DurationUnit::Days };
    midpoint.bar_size = "1 min";
    midpoint.what_to_show = "MIDPOINT";
    midpoint.hours = TradingHours::Regular;

    struct Case {
        std::string name;
        std::string frame;
        Fields expected;
    };
    // The third argument to encode_request_contract_details shapes the frame: 176 gives one empty
    // field more than 175. For historical bars, a set end_time_s is written as formatted text and
    // an unset one as an empty field. TradingHours::All is written as "0" and Regular as "1", and
    // the bar size comes before the duration.
    std::vector<Case> const cases {
        { "start api", encode_start_api(21), { "71", "2", "21", "" } },
        { "market data", encode_request_market_data(5, es_future()),
            { "1", "11", "5", "0", "ES", "FUT", "", "0", "", "", "CME", "", "USD", "", "", "0", "", "0", "0", "" } },
        { "market data of a contract from TWS, every field in its place",
            encode_request_market_data(5, spx_option_from_tws()),
            { "1", "11", "5", "688123456", "SPX", "OPT", "20240105", "4705", "C", "100", "SMART", "CBOE", "USD",
                "SPXW  240105C04705000", "SPXW", "0", "", "0", "0", "" } },
        { "cancel market data", encode_cancel_market_data(5), { "2", "2", "5" } },
        { "trades", encode_request_trades(6, es_future()),
            { "97", "6", "0", "ES", "FUT", "", "0", "", "", "CME", "", "USD", "", "", "Last", "0", "0" } },
        { "cancel trades", encode_cancel_trades(6), { "98", "6" } },
        { "contract details before issuer ids", encode_request_contract_details(7, es_future(), 175),
            { "9", "8", "7", "0", "ES", "FUT", "", "0", "", "", "CME", "", "USD", "", "", "0", "", "" } },
        { "contract details with issuer id", encode_request_contract_details(7, es_future(), 176),
            { "9", "8", "7", "0", "ES", "FUT", "", "0", "", "", "CME", "", "USD", "", "", "0", "", "", "" } },
        { "historical bars: bar size before duration, useRTH before whatToShow",
            encode_request_historical_bars(8, bars),
            { "20", "8", "0", "ES", "FUT", "", "0", "", "", "CME", "", "USD", "", "", "0", "20240102-14:30:00", "1 min",
                "3 D", "0", "TRADES", "2", "0", "" } },
        { "historical midpoint of an option, ending now, regular hours", encode_request_historical_bars(9, midpoint),
            { "20", "9", "0", "SPX", "OPT", "20240105", "4705", "C", "", "SMART", "", "USD", "", "SPXW", "0", "",
                "1 min", "1 D", "1", "MIDPOINT", "2", "0", "" } },
        { "cancel historical bars", encode_cancel_historical_bars(8), { "25", "1", "8" } },
        { "current time", encode_request_current_time(), { "49", "1" } },
        { "executions, empty filter", encode_request_executions(10), { "7", "3", "10", "0", "", "", "", "", "", "" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fields_of(c.frame), c.expected);
    }
}

TEST(Requests, HandshakeGreeting)
{
    auto const bytes = encode_handshake();
    ASSERT_EQ(bytes.substr(0, 4), std::string("API\0", 4));
    auto const rest = bytes.substr(4);
    // After the "API\0" marker comes a frame of its own: the prefix 00 00 00 09, then 9 bytes of
    // text, 13 bytes in all.
    ASSERT_EQ(rest.size(), 4 + 9u);
    EXPECT_EQ(rest.substr(0, 4), std::string("\0\0\0\x09", 4));
    EXPECT_EQ(rest.substr(4), "v157..178");
}

TEST(Requests, EndTimesAndDurations)
{
    struct EndCase {
        std::int64_t unix_s;
        std::string expected;
    };
    // Negative seconds must floor to the day before the epoch, so -1 gives that day's last second;
    // truncating division would put it on the epoch day instead. Other cases cross a month end in
    // a leap year and reach a far-future year.
    for (auto const& c : std::vector<EndCase> { { 0, "19700101-00:00:00" }, { 1'704'205'800, "20240102-14:30:00" },
             { 1'709'164'799, "20240228-23:59:59" }, { 1'709'251'199, "20240229-23:59:59" },
             { -1, "19691231-23:59:59" }, { 4'102'444'800, "21000101-00:00:00" } }) {
        SCOPED_TRACE(c.unix_s);
        EXPECT_EQ(format_end_time(c.unix_s), c.expected);
    }
    // A duration is written as its count, a space, then one unit letter.
    EXPECT_EQ(format_duration({ 1800, DurationUnit::Seconds }), "1800 S");
    EXPECT_EQ(format_duration({ 15, DurationUnit::Days }), "15 D");
    EXPECT_EQ(format_duration({ 2, DurationUnit::Weeks }), "2 W");
    EXPECT_EQ(format_duration({ 6, DurationUnit::Months }), "6 M");
    EXPECT_EQ(format_duration({ 3, DurationUnit::Years }), "3 Y");
}

} // namespace
} // namespace pemola::tws
