/*
 * Checks how numbers and strings are written as JSON and how JsonWriter joins values together.
 * json_number and append_json_number write a double as its shortest round-trip digits, always with
 * a decimal mark or an exponent. The plain form runs from 1e-5 up to below 1e16, the exponent form
 * covers values outside that range, and NaN or infinity become null. json_string quotes and
 * escapes text and replaces bytes that are not valid UTF-8. JsonWriter places the commas, colons
 * and brackets between calls chained in document order.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <random>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace pemola::common {
namespace {

TEST(JsonNumber, Layout)
{
    struct Case {
        const char* name;
        double value;
        const char* expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The cases show where the form switches: 9999999999999998.0 still prints plain while 1e16
    // prints as 1e16, and 0.00001 prints plain while 0.000001 prints as 1e-6. The exponent carries
    // no plus sign and no leading zeros.
    const Case cases[] = {
        { "whole value gets .0", 100, "100.0" },
        { "zero", 0.0, "0.0" },
        { "negative zero keeps its sign", -0.0, "-0.0" },
        { "price", 7725.25, "7725.25" },
        { "shortest round trip", 0.1, "0.1" },
        { "sum that is not 0.3", 0.1 + 0.2, "0.30000000000000004" },
        { "negative", -2.5, "-2.5" },
        { "ten million", 1e7, "10000000.0" },
        { "large volume", 123456789012.5, "123456789012.5" },
        { "millisecond time", 4102444800000.0, "4102444800000.0" },
        { "1e15 written out", 1e15, "1000000000000000.0" },
        { "largest plain whole value", 9999999999999998.0, "9999999999999998.0" },
        { "1e16 switches to exponent", 1e16, "1e16" },
        { "exponent with fraction digits", 1.5e16, "1.5e16" },
        { "huge", 1e300, "1e300" },
        { "largest double", std::numeric_limits<double>::max(), "1.7976931348623157e308" },
        { "smallest plain", 0.00001, "0.00001" },
        { "small with digits", 0.000012345, "0.000012345" },
        { "1e-6 switches to exponent", 0.000001, "1e-6" },
        { "tiny with digits", 1.5e-7, "1.5e-7" },
        { "smallest subnormal", 5e-324, "5e-324" },
        { "NaN", std::nan(""), "null" },
        { "infinity", inf, "null" },
        { "negative infinity", -inf, "null" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_number(c.value), c.expected);
    }
}

TEST(JsonNumber, RoundTripsAndNeverLosesTheDecimalMark)
{
    // A fixed seed keeps the 200000 values the same on every run. Copying random bits into a
    // double reaches subnormals, huge exponents and both signs, and NaN or infinity bit patterns
    // are skipped without being counted.
    std::mt19937_64 random(12345);
    std::uniform_int_distribution<std::uint64_t> bits;
    int checked = 0;
    while (checked < 200000) {
        std::uint64_t raw = bits(random);
        double value;
        std::memcpy(&value, &raw, sizeof value);
        if (!std::isfinite(value))
            continue;
        ++checked;
        std::string text = json_number(value);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        // JSON readers must see a float, never an integer.
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    }
    // Prices in cents across a wide range, where plain form is required.
    for (std::int64_t cents = 1; cents < 100'000'000'000; cents = cents * 7 + 3) {
        // Cents grow as cents * 7 + 3, giving 1, 10, 73, 514 and so on up to below 1e11. The
        // values therefore reach about 1e9, and each must be written without an exponent.
        double value = static_cast<double>(cents) / 100;
        std::string text = json_number(value);
        ASSERT_EQ(text.find('e'), std::string::npos) << text;
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

TEST(JsonString, Escaping)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        { "plain", "ES", "\"ES\"" },
        { "quote and backslash", "a\"b\\c", R"("a\"b\\c")" },
        { "short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")" },
        { "other control characters", std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")" },
        { "slash and DEL unchanged", "a/b\x7f", "\"a/b\x7f\"" },
        { "UTF-8 kept", "IBKR \xC2\xB7 TWS 7496 \xE2\x80\xA6 \xF0\x9F\x93\x88",
            "\"IBKR \xC2\xB7 TWS 7496 \xE2\x80\xA6 \xF0\x9F\x93\x88\"" },
        { "stray continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\"" },
        { "truncated sequence at end", "a\xE2\x80", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\"" },
        { "overlong encoding", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"" },
        { "UTF-16 surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"" },
        { "three-byte overlong", "\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"" },
        { "four-byte overlong", "\xF0\x80\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"" },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"" },
        { "four-byte sequence cut short", "a\xF0\x9F\x93z", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\"" },
        { "the first and last code points of the longer forms kept", "\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
            "\"\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"" },
        { "empty", "", "\"\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_string(c.input), c.expected);
    }
}

TEST(JsonWriter, RecordsKeepTheirKeyOrderAndNest)
{
    JsonWriter w;
    // NaN and an empty optional are both written as null, while an int8_t of -1 is written as a
    // number, not as a character. raw inserts its text unchanged, in the place where a value is
    // expected.
    w.begin_object()
        .field("symbol", "ES")
        .field("t", std::int64_t { 1700000000123 })
        .field("price", 7725.0)
        .field("size", std::nan(""))
        .field("side", std::int8_t { -1 })
        .field("up", true)
        .field("on_source", std::optional<std::string> {})
        .field("em", std::optional<double> { 12.5 })
        .key("bars")
        .begin_array();
    for (int i = 0; i < 2; ++i)
        w.begin_object().field("t", i).field("c", 1.5 * i).end_object();
    w.end_array()
        .key("empty")
        .begin_array()
        .end_array()
        .key("nested")
        .begin_object()
        .end_object()
        .key("raw")
        .raw("[1,2]")
        .field("port", std::uint16_t { 65535 })
        .end_object();
    EXPECT_EQ(w.text(),
        R"({"symbol":"ES","t":1700000000123,"price":7725.0,"size":null,"side":-1,"up":true,)"
        R"("on_source":null,"em":12.5,"bars":[{"t":0,"c":0.0},{"t":1,"c":1.5}],"empty":[],)"
        R"("nested":{},"raw":[1,2],"port":65535})");
}

TEST(JsonWriter, IntegerExtremesAndTopLevelValues)
{
    // A writer that holds a single value with no object or array around it yields just that
    // value's text.
    EXPECT_EQ(JsonWriter().value(std::numeric_limits<std::int64_t>::min()).text(), "-9223372036854775808");
    EXPECT_EQ(JsonWriter().value(std::numeric_limits<std::uint64_t>::max()).text(), "18446744073709551615");
    EXPECT_EQ(JsonWriter().null().text(), "null");
    JsonWriter list;
    list.begin_array().value(1).value("x").null().value(false).end_array();
    EXPECT_EQ(list.text(), R"([1,"x",null,false])");
}

} // namespace
} // namespace pemola::common

namespace pemola::common {

// Every value below 1e15 must come out exactly as the shortest round-trip fixed form does, whichever
// path the writer takes (prices with two decimals take a fast one).
TEST(JsonNumber, AgreesWithShortestFixedFormAcrossPricesAndArbitraryValues)
{
    // to_chars in fixed form gives the shortest round-trip digits but no decimal mark for whole
    // values, so ".0" is appended to match the layout of json_number.
    auto reference = [](double value) {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        std::string text(buffer, end);
        if (text.find('.') == std::string::npos)
            text += ".0";
        return text;
    };
    std::mt19937_64 random(12345);
    std::vector<double> values = { 0.0, 0.01, -0.01, 0.05, 0.1, 0.5, 1.0, 100.25, 5123.75, 99999.99, 0.015, 0.125,
        1.005, 2.675, 1e-3, 7999999999999.99, 8.0e12, 123456789012.34 };
    std::uniform_int_distribution<std::int64_t> cents(-900'000'000'000'000, 900'000'000'000'000);
    std::uniform_real_distribution<double> anything(-1e6, 1e6);
    std::uniform_int_distribution<std::int64_t> huge_cents(-99'000'000'000'000'000, 99'000'000'000'000'000);
    // Each round adds four values: two-decimal prices up to about 9e12, arbitrary values within a
    // million, prices shifted by 1e-9 so they no longer have two decimals, and two-decimal values
    // up to about 9.9e15.
    for (int i = 0; i < 200000; ++i) {
        values.push_back(static_cast<double>(cents(random)) / 100.0);
        values.push_back(anything(random));
        values.push_back(static_cast<double>(cents(random) % 100000000) / 100.0 + 1e-9);
        values.push_back(static_cast<double>(huge_cents(random)) / 100.0);
    }
    for (double value : values) {
        std::string out;
        append_json_number(out, value);
        ASSERT_EQ(out, reference(value)) << "value " << value;
    }
    // Negative zero is checked separately because its sign must survive whichever path the writer
    // takes.
    std::string negative_zero;
    append_json_number(negative_zero, -0.0);
    EXPECT_EQ(negative_zero, "-0.0");
}

} // namespace pemola::common
