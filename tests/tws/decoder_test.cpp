/*
 * Tests decode_message and decode_server_hello against payloads built field by field in the wire
 * layout, where each field's text is followed by a NUL byte. It checks what the main messages
 * decode to at server versions 163 and 178, and how numbers and escaped text are converted. It
 * also checks which messages are skipped, and that bad or truncated input comes back as a
 * MalformedMessage whose reason names the field, never as a crash. Every result is a std::variant,
 * read with get, get_if or holds_alternative.
 */
#include "support/user_locale.h"
#include "tws/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pemola::tws {
namespace {

// Joins the fields, ending each with a NUL. For example, { "9", "1", "42" } gives "9\0" "1\0"
// "42\0", 8 bytes in all; an empty field adds only its NUL, and no fields give an empty string.
std::string payload(std::vector<std::string> const& fields)
{
    std::string bytes;
    for (auto const& field : fields) {
        bytes += field;
        bytes.push_back('\0');
    }
    return bytes;
}

// CONTRACT_DATA for ES as TWS writes it at server versions 163 and 178: 163 still has the version
// field, mdSizeMultiplier and sizeMinTick; 178 has minSize, sizeIncrement and
// suggestedSizeIncrement instead.
std::vector<std::string> es_contract_data(int server_version)
{
    // The first field is the message id. At 163 the version field "8" follows it, so every later
    // field sits one place further on than at 178.
    std::vector<std::string> f { "10" };
    if (server_version == 163) {
        f.emplace_back("8");
    }
    // The combined field "20240315 08:30 US/Central" is split by the decoder: the test expects the
    // date in the contract and "08:30" in last_trade_time.
    for (auto const& v : { "7", "ES", "FUT", "20240315 08:30 US/Central", "0", "", "CME", "USD", "ESH4", "ES", "ES",
             "551601561", "0.25" }) {
        f.emplace_back(v);
    }
    if (server_version == 163) {
        f.emplace_back("1");
    }
    // The escaped long name must come out as "E-mini S&P 500", so the decoder unescapes text
    // fields here as well as in errors.
    for (auto const& v : { "50", "ACTIVETIM,LMT", "CME,QBALGO", "1", "11004968", "E-mini S\\u0026P 500", "", "202403",
             "", "", "", "US/Central", "20240102:1700-20240103:1600", "20240103:0830-20240103:1500", "", "", "2",
             "ISIN", "X", "CUSIP", "Y", "2147483647", "ES", "IND", "67,67", "20240315", "" }) {
        f.emplace_back(v);
    }
    if (server_version == 163) {
        f.emplace_back("1");
    } else {
        f.insert(f.end(), { "1", "1", "1" });
    }
    return f;
}

// EXECUTION_DATA; 178 adds pendingPriceRevision at the end.
std::vector<std::string> es_execution(int server_version)
{
    // Both versions share these 31 fields, ending at "1"; only 178 gets one more field after them.
    std::vector<std::string> f { "11", "9", "120", "551601561", "ES", "FUT", "20240315", "0", "", "50", "CME", "USD",
        "ESH4", "ES", "0000e0d5.65a1b2c3.01.01", "20240105 10:32:07 US/Eastern", "DU1234567", "CME", "BOT", "2",
        "4771.25", "123456789", "0", "0", "2", "4771.25", "ref", "", "", "", "1" };
    if (server_version >= 178) {
        f.emplace_back("0");
    }
    return f;
}

// From version 166 on, an error carries one more trailing field, here empty. Testing 163 and 178
// covers both sides of that cut-off.
std::vector<std::string> error_message(int server_version)
{
    std::vector<std::string> f { "4", "2", "7", "200", "No security definition has been found for the request" };
    if (server_version >= 166) {
        f.emplace_back("");
    }
    return f;
}

TEST(Decoder, ContractDataAtEachServerVersion)
{
    for (int server_version : { 163, 178 }) {
        SCOPED_TRACE(server_version);
        // Each payload is decoded at the version it was built for, because the fields are read by
        // position and the two layouts differ.
        auto const message = decode_message(payload(es_contract_data(server_version)), server_version);
        auto const* data = std::get_if<ContractDataMessage>(&message);
        ASSERT_NE(data, nullptr) << std::get<MalformedMessage>(message).reason;
        auto const& c = data->details.contract;
        EXPECT_EQ(data->request_id, 7);
        EXPECT_EQ(c.symbol, "ES");
        EXPECT_EQ(c.sec_type, "FUT");
        EXPECT_EQ(c.last_trade_date_or_contract_month, "20240315");
        EXPECT_EQ(data->details.last_trade_time, "08:30");
        EXPECT_EQ(c.exchange, "CME");
        EXPECT_EQ(c.currency, "USD");
        EXPECT_EQ(c.local_symbol, "ESH4");
        EXPECT_EQ(c.trading_class, "ES");
        EXPECT_EQ(c.con_id, 551601561);
        EXPECT_EQ(c.multiplier, "50");
        EXPECT_EQ(data->details.long_name, "E-mini S&P 500");
        EXPECT_EQ(data->details.time_zone_id, "US/Central");
        EXPECT_EQ(data->details.real_expiration_date, "20240315");
    }
}

TEST(Decoder, ExecutionDataAtEachServerVersion)
{
    for (int server_version : { 163, 178 }) {
        SCOPED_TRACE(server_version);
        auto const message = decode_message(payload(es_execution(server_version)), server_version);
        auto const* data = std::get_if<ExecutionDataMessage>(&message);
        ASSERT_NE(data, nullptr) << std::get<MalformedMessage>(message).reason;
        auto const& e = data->execution;
        EXPECT_EQ(data->request_id, 9);
        EXPECT_EQ(e.order_id, 120);
        EXPECT_EQ(e.contract.symbol, "ES");
        EXPECT_EQ(e.contract.local_symbol, "ESH4");
        EXPECT_EQ(e.contract.multiplier, "50");
        EXPECT_EQ(e.time, "20240105 10:32:07 US/Eastern");
        EXPECT_EQ(e.side, "BOT");
        EXPECT_EQ(e.shares, 2.0);
        EXPECT_EQ(e.price, 4771.25);
        EXPECT_EQ(e.perm_id, 123456789);
        EXPECT_EQ(e.order_ref, "ref");
    }
}

// Both layouts must yield the same id, code and text, so the trailing field at 178 must be
// consumed without being mistaken for the text.
TEST(Decoder, ErrorAtEachServerVersion)
{
    for (int server_version : { 163, 178 }) {
        SCOPED_TRACE(server_version);
        auto const message = decode_message(payload(error_message(server_version)), server_version);
        auto const* error = std::get_if<ErrorMessage>(&message);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->id, 7);
        EXPECT_EQ(error->code, 200);
        EXPECT_EQ(error->text, "No security definition has been found for the request");
    }
}

TEST(Decoder, ErrorTextEscapesBecomeUtf8)
{
    struct Case {
        std::string name;
        std::string sent;
        std::string expected;
    };
    std::vector<Case> const cases {
        { "plain", "Order rejected", "Order rejected" },
        { "latin", "Ung\\u00fcltig", "Ung\xc3\xbcltig" },
        { "surrogate pair", "\\ud83d\\ude00!", "\xf0\x9f\x98\x80!" },
        { "lone surrogate", "a\\ud83dz", "a\xef\xbf\xbdz" },
        { "escape at the very end", "Preis in \\u20ac", "Preis in \xe2\x82\xac" },
        { "incomplete escape kept", "x\\u12", "x\\u12" },
        { "not hex kept", "\\uzzzz", "\\uzzzz" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The error carries id -1 and code 2104. The trailing empty field matches the layout used
        // from version 166 on.
        auto const message = decode_message(payload({ "4", "2", "-1", "2104", c.sent, "" }), 178);
        EXPECT_EQ(std::get<ErrorMessage>(message).text, c.expected);
    }
}

// TWS's unset double, the largest double, stays as it is rather than turning into NaN, and "-1"
// stays -1. An empty field is NaN, values beyond the double range become infinities of their sign,
// and values below it become 0.
TEST(Decoder, NumbersAsTwsWritesThem)
{
    struct Case {
        std::string name;
        std::string price;
        double expected;
    };
    auto const nan = std::numeric_limits<double>::quiet_NaN();
    auto const inf = std::numeric_limits<double>::infinity();
    std::vector<Case> const cases {
        { "unset double", "1.7976931348623157E308", std::numeric_limits<double>::max() },
        { "no price", "-1", -1.0 },
        { "empty", "", nan },
        { "decimal", "4771.25", 4771.25 },
        { "exponent", "1.0E-4", 0.0001 },
        { "infinity", "Infinity", inf },
        { "beyond double", "1e400", inf },
        { "beyond double, with a fraction", "-1.5E400", -inf },
        { "below double, with a fraction", "2.5E-400", 0.0 },
    };
    auto const check = [&] {
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // The field after the price is the size, left empty here, so every case must also
            // decode the size to NaN. The final "0" is the attributes.
            auto const message = decode_message(payload({ "1", "6", "3", "4", c.price, "", "0" }), 178);
            auto const* tick = std::get_if<TickPriceMessage>(&message);
            ASSERT_NE(tick, nullptr);
            if (std::isnan(c.expected)) {
                EXPECT_TRUE(std::isnan(tick->tick.price));
            } else {
                EXPECT_EQ(tick->tick.price, c.expected);
            }
            EXPECT_TRUE(std::isnan(tick->tick.size));
        }
    };
    check();
    // An unset integer is an empty field as well, and reads as 0.
    auto const unset = decode_message(payload({ "1", "6", "3", "4", "4771.25", "", "" }), 178);
    ASSERT_TRUE(std::holds_alternative<TickPriceMessage>(unset));
    EXPECT_EQ(std::get<TickPriceMessage>(unset).tick.attributes, 0);
    // TWS writes a point whatever the user's locale says a decimal separator is.
    pemola::testing::UserLocale comma("de_DE.UTF-8");
    // Without that locale on the system, the test stops after the first pass and is skipped, not
    // failed.
    if (!comma.active())
        GTEST_SKIP() << "cannot build the locale de_DE.UTF-8";
    SCOPED_TRACE("de_DE.UTF-8");
    // The second pass runs the same cases under a locale whose decimal separator is a comma and
    // must give the same values.
    check();
}

TEST(Decoder, StreamsAndAnswers)
{
    // The fields are the request id 12, the tick type "1", the time, the price, the size, the
    // attributes, the exchange and the special conditions. With type "3", as in the skip test, the
    // message is not decoded into a trade.
    auto const trade = decode_message(payload({ "99", "12", "1", "1700000000", "4771.5", "3", "2", "CME", "T" }), 178);
    auto const& t = std::get<TickByTickMessage>(trade);
    EXPECT_EQ(t.request_id, 12);
    EXPECT_EQ(t.trade.time_s, 1'700'000'000);
    EXPECT_EQ(t.trade.price, 4771.5);
    EXPECT_EQ(t.trade.size, 3.0);
    EXPECT_EQ(t.trade.attributes, 2);
    EXPECT_EQ(t.trade.exchange, "CME");
    EXPECT_EQ(t.trade.special_conditions, "T");

    // After request id 5 come two unchecked strings and then the bar count 2. Each bar has eight
    // fields: time, four prices ending with the close, volume, one unchecked field and count. Bar
    // 1's fifth field, 10.5, is its close.
    auto const bars = decode_message(payload({ "17", "5", "a", "b", "2", "1700000000", "1", "2", "0.5", "1.5", "-1",
                                         "-1", "-1", "20240102", "10", "11", "9", "10.5", "1234.5", "10.2", "77" }),
        178);
    auto const& h = std::get<HistoricalDataMessage>(bars);
    ASSERT_EQ(h.bars.size(), 2u);
    // A bar's time is kept as text, whether it is epoch seconds or a date.
    EXPECT_EQ(h.bars[0].time, "1700000000");
    EXPECT_EQ(h.bars[0].volume, -1.0);
    EXPECT_EQ(h.bars[1].time, "20240102");
    EXPECT_EQ(h.bars[1].close, 10.5);
    EXPECT_EQ(h.bars[1].volume, 1234.5);
    EXPECT_EQ(h.bars[1].count, 77);

    EXPECT_EQ(std::get<NextValidIdMessage>(decode_message(payload({ "9", "1", "42" }), 178)).order_id, 42);
    EXPECT_EQ(
        std::get<CurrentTimeMessage>(decode_message(payload({ "49", "1", "1704205800" }), 178)).unix_s, 1704205800);
    // Message ids 52 and 55 both decode to AnswerEndMessage, which carries only the request id
    // that was answered.
    EXPECT_EQ(std::get<AnswerEndMessage>(decode_message(payload({ "52", "1", "7" }), 178)).request_id, 7);
    EXPECT_EQ(std::get<AnswerEndMessage>(decode_message(payload({ "55", "1", "8" }), 178)).request_id, 8);
    EXPECT_EQ(
        std::get<ManagedAccountsMessage>(decode_message(payload({ "15", "1", "DU1,DU2" }), 178)).accounts, "DU1,DU2");
}

// Unused or unknown messages, including a negative id, decode as SkippedMessage rather than as
// malformed.
TEST(Decoder, SkipsWhatItDoesNotUseAndExtraFields)
{
    struct Case {
        std::string name;
        std::vector<std::string> fields;
    };
    std::vector<Case> const cases {
        { "tick size", { "2", "6", "3", "0", "100" } },
        { "commission report", { "59", "1", "0000e0d5", "1.5", "USD", "1.7976931348623157E308" } },
        { "unknown id", { "9999", "x" } },
        { "negative id", { "-4", "x" } },
        { "bid/ask tick by tick", { "99", "12", "3", "1700000000", "1", "2", "3", "4", "0" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(std::holds_alternative<SkippedMessage>(decode_message(payload(c.fields), 178)));
    }
    // Fields beyond those a known message reads are ignored, so its values still decode.
    auto const longer = decode_message(payload({ "9", "1", "42", "future", "fields" }), 178);
    EXPECT_EQ(std::get<NextValidIdMessage>(longer).order_id, 42);
}

TEST(Decoder, MalformedMessagesAreReportedNotTrusted)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string reason_part;
    };
    // Each reason must contain the field's name. A last field without its NUL counts as missing. A
    // bar count larger than the fields that follow is rejected, and so are numbers beyond int,
    // such as a tick type of 2^32 or an order id that fits only in 64 bits.
    std::vector<Case> const cases {
        { "empty payload", "", "message id" },
        { "id not a number", payload({ "abc" }), "message id" },
        { "id overflows", payload({ "99999999999999999999" }), "message id" },
        { "price not a number", payload({ "1", "6", "3", "4", "12.5x", "1", "0" }), "price" },
        { "request id not a number", payload({ "52", "1", "seven" }), "reqId" },
        { "missing fields", payload({ "99", "12", "1", "1700000000" }), "price" },
        { "last field unterminated", payload({ "9", "1" }) + "42", "orderId" },
        { "bar count beyond the message", payload({ "17", "5", "a", "b", "999999999", "x" }), "itemCount" },
        { "negative bar count", payload({ "17", "5", "a", "b", "-1" }), "itemCount" },
        { "tick type out of int range", payload({ "1", "6", "3", "4294967296", "1", "1", "0" }), "tickType" },
        { "next valid id out of int range", payload({ "9", "1", "9223372036854775807" }), "orderId" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const message = decode_message(c.bytes, 178);
        auto const* malformed = std::get_if<MalformedMessage>(&message);
        ASSERT_NE(malformed, nullptr);
        EXPECT_NE(malformed->reason.find(c.reason_part), std::string::npos) << malformed->reason;
    }
}

// Every message cut short before its last field is malformed; cut anywhere, it never crashes.
TEST(Decoder, TruncatedMessagesAreMalformed)
{
    struct Case {
        std::string name;
        std::vector<std::string> fields;
        int server_version;
    };
    std::vector<Case> const cases {
        { "contract data 163", es_contract_data(163), 163 },
        { "contract data 178", es_contract_data(178), 178 },
        { "execution 163", es_execution(163), 163 },
        { "execution 178", es_execution(178), 178 },
        { "tick price", { "1", "6", "3", "4", "1.5", "2", "0" }, 178 },
        { "trade", { "99", "12", "1", "1700000000", "4771.5", "3", "2", "CME", "T" }, 178 },
        { "bars", { "17", "5", "a", "b", "1", "1700000000", "1", "2", "0.5", "1.5", "10", "1.2", "3" }, 178 },
    };
    // Every shorter prefix is tried, from empty up to the full size minus one, which drops only
    // the final NUL. The tick price payload, for example, is 16 bytes, so cuts 0 to 15 must all be
    // malformed.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const full = payload(c.fields);
        // The whole message must decode first, so any malformed result below comes from the cut
        // alone.
        ASSERT_FALSE(std::holds_alternative<MalformedMessage>(decode_message(full, c.server_version)));
        for (std::size_t cut = 0; cut < full.size(); ++cut) {
            auto const message = decode_message(std::string_view(full).substr(0, cut), c.server_version);
            EXPECT_TRUE(std::holds_alternative<MalformedMessage>(message)) << "cut at " << cut;
        }
    }
}

// A hello is the server version followed by the connection time. A version that is not a number,
// or a missing time, is malformed.
TEST(Decoder, ServerHello)
{
    auto const hello = decode_server_hello(payload({ "176", "20240102 09:30:00 EST" }));
    ASSERT_TRUE(std::holds_alternative<ServerHello>(hello));
    EXPECT_EQ(std::get<ServerHello>(hello).server_version, 176);
    EXPECT_EQ(std::get<ServerHello>(hello).connection_time, "20240102 09:30:00 EST");
    EXPECT_TRUE(std::holds_alternative<MalformedMessage>(decode_server_hello(payload({ "v176" }))));
    EXPECT_TRUE(std::holds_alternative<MalformedMessage>(decode_server_hello(payload({ "176" }))));
}

} // namespace
} // namespace pemola::tws
