// The small readers and classifiers around the wire: addresses, error codes and bar times.

#include "tws/address.h"
#include "tws/bar_time.h"
#include "tws/error_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemola::tws {
namespace {

// The port is whatever follows the last colon, from 0 through 65535. Brackets around the host are
// removed. A host with colons and no brackets, even one with a zone after %, is kept whole up to
// that last colon.
TEST(Address, ReadAsWritten)
{
    struct Case {
        std::string address;
        std::string host;
        std::uint16_t port;
    };
    std::vector<Case> const cases {
        { "127.0.0.1:7496", "127.0.0.1", 7496 },
        { "localhost:4001", "localhost", 4001 },
        { "[::1]:7497", "::1", 7497 },
        { "::1:7496", "::1", 7496 },
        { "fe80::1%eth0:7496", "fe80::1%eth0", 7496 },
        { "tws.example:0", "tws.example", 0 },
        { "host:65535", "host", 65535 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        auto const parsed = parse_address(c.address);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
    }
}

TEST(Address, RefusedWithoutNamingTheHost)
{
    // Each address breaks one rule: no port, an empty port, a port past 65535, a port with a
    // letter, an empty host, a bracket never closed, or no colon between the closing bracket and
    // the port.
    for (std::string const address : { "secret-host", "secret-host:", "secret-host:65536", "secret-host:74x", ":7496",
             "[secret-host:7496", "[secret-host]7496" }) {
        SCOPED_TRACE(address);
        auto const parsed = parse_address(address);
        ASSERT_FALSE(parsed);
        // Whichever check refused the address, the host's own text must not show up in the error.
        EXPECT_EQ(parsed.error().find("secret"), std::string::npos) << parsed.error();
    }
}

// error_meaning goes by the code and, for some codes, by the text. The codes tested from 2100 to
// 2199 are notices while 2200 is a request error. Of 1100, 1101 and 1102 only 1101 means data was
// lost. Code 162 is NoData only when the text carries the no-data phrase, matched in any case, and
// a request error otherwise.
TEST(ErrorCodes, Meanings)
{
    struct Case {
        int code;
        std::string text;
        ErrorMeaning expected;
    };
    std::vector<Case> const cases {
        { 2104, "Market data farm connection is OK:usfarm", ErrorMeaning::Notice },
        { 2174, "Warning: You submitted request with date-time attributes without explicit time zone.",
            ErrorMeaning::Notice },
        { 2100, "", ErrorMeaning::Notice },
        { 2199, "", ErrorMeaning::Notice },
        { 10167, "Requested market data is not subscribed. Displaying delayed market data.", ErrorMeaning::Notice },
        { 10090, "Part of requested market data is not subscribed.", ErrorMeaning::Notice },
        { 165, "Historical Market Data Service query message:HMDS server connection was successful.",
            ErrorMeaning::Notice },
        { 1100, "Connectivity between IB and Trader Workstation has been lost.", ErrorMeaning::Notice },
        { 1102, "Connectivity between IB and Trader Workstation has been restored - data maintained.",
            ErrorMeaning::Notice },
        { 1101, "Connectivity between IB and Trader Workstation has been restored - data lost.",
            ErrorMeaning::DataLost },
        { 300, "Can't find EId with tickerId:5", ErrorMeaning::CancelEcho },
        { 366, "No historical data query found for ticker id:8", ErrorMeaning::CancelEcho },
        { 162, "Historical Market Data Service error message:HMDS query returned no data: ESH4@CME Trades",
            ErrorMeaning::NoData },
        { 162, "historical market data service error message:hmds QUERY RETURNED NO DATA", ErrorMeaning::NoData },
        { 162, "Historical Market Data Service error message:Historical data request pacing violation",
            ErrorMeaning::RequestError },
        { 200, "No security definition has been found for the request", ErrorMeaning::RequestError },
        { 354, "Requested market data is not subscribed.", ErrorMeaning::RequestError },
        { 10089, "Requested market data requires additional subscription for API.", ErrorMeaning::RequestError },
        { 2200, "", ErrorMeaning::RequestError },
        { 326, "Unable to connect as the client id is already in use.", ErrorMeaning::RequestError },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.text);
        EXPECT_EQ(error_meaning(c.code, c.text), c.expected);
    }
    // error_text puts a fixed prefix, the code, a colon and a space before the text.
    EXPECT_EQ(error_text(200, "No security definition"), "TWS error 200: No security definition");
}

// Signed decimal seconds give an Instant. Eight digits are read as a Date and must name a real
// day, so day 31 in a 30-day month, the 29th of February outside a leap year, month 13 and day 0
// are all refused. A time after the date, an empty string and stray letters give nullopt.
TEST(BarTime, BothForms)
{
    struct Case {
        std::string text;
        std::optional<BarTime> expected;
    };
    auto instant = [](std::int64_t s) { return BarTime { BarTime::Kind::Instant, s, 0, 0, 0 }; };
    auto date = [](int y, int m, int d) { return BarTime { BarTime::Kind::Date, 0, y, m, d }; };
    std::vector<Case> const cases {
        { "1700000000", instant(1'700'000'000) },
        { "0", instant(0) },
        { "-3600", instant(-3600) },
        { "20240102", date(2024, 1, 2) },
        { "20240229", date(2024, 2, 29) },
        { "20240831", date(2024, 8, 31) },
        { "20241231", date(2024, 12, 31) },
        { "20240431", std::nullopt },
        { "20230229", std::nullopt },
        { "20241301", std::nullopt },
        { "20240100", std::nullopt },
        { "20240102 09:30:00", std::nullopt },
        { "", std::nullopt },
        { "17000x0000", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const got = bar_time(c.text);
        // The ASSERT comes first, so expected is dereferenced only when both sides hold a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->kind, c.expected->kind);
            EXPECT_EQ(got->unix_s, c.expected->unix_s);
            EXPECT_EQ(got->year, c.expected->year);
            EXPECT_EQ(got->month, c.expected->month);
            EXPECT_EQ(got->day, c.expected->day);
        }
    }
}

} // namespace
} // namespace pemola::tws
