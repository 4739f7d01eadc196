/*
 * Checks read_date_time against two tables of timestamp texts. Accepted texts must yield a
 * DateTime equal field by field to the expected one. Refused texts must yield the reader's error
 * string word for word. Each row runs under its own SCOPED_TRACE, so a failure names the row it
 * came from.
 */
#include "update/date_time.h"

#include <gtest/gtest.h>

namespace pemola::update {
namespace {

TEST(DateTime, ReadsAndKeepsTheOffset)
{
    struct Case {
        char const* name;
        std::string_view text;
        DateTime expected;
    };
    // Fields are year, month, day, hour, minute, second, nanoseconds and offset in minutes. So
    // +02:00 becomes 120 and -04:30 becomes -(4*60+30) = -270. A fraction .5 becomes 500'000'000
    // ns, and digits past the ninth are cut rather than rounded, so .1234567899 gives 123'456'789.
    Case const cases[] = {
        { "T and Z", "2024-05-01T12:00:00Z", { 2024, 5, 1, 12, 0, 0, 0, 0 } },
        { "blank separator", "2024-05-01 12:00:00Z", { 2024, 5, 1, 12, 0, 0, 0, 0 } },
        { "lower-case t and z", "2024-05-01t12:00:00z", { 2024, 5, 1, 12, 0, 0, 0, 0 } },
        { "any separator and a positive offset", "2024-05-01x12:00:00+02:00", { 2024, 5, 1, 12, 0, 0, 0, 120 } },
        { "negative offset", "2024-11-03T01:30:00-04:30", { 2024, 11, 3, 1, 30, 0, 0, -270 } },
        { "fraction", "2024-05-01T12:00:00.5Z", { 2024, 5, 1, 12, 0, 0, 500'000'000, 0 } },
        { "digits past the ninth are dropped", "2024-05-01T12:00:00.1234567899Z",
            { 2024, 5, 1, 12, 0, 0, 123'456'789, 0 } },
        { "leap day", "2024-02-29T23:59:59Z", { 2024, 2, 29, 23, 59, 59, 0, 0 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_date_time(c.text);
        // The streamed message is built only when the assertion fails, which is when the variant
        // holds the error string. A refusal ends the whole test, not just this row.
        ASSERT_TRUE(std::holds_alternative<DateTime>(read)) << std::get<std::string>(read);
        EXPECT_EQ(std::get<DateTime>(read), c.expected);
    }
}

TEST(DateTime, RefusesWithTheReadersText)
{
    struct Case {
        std::string_view text;
        std::string error;
    };
    // Malformed text is refused by naming the component that could not be read: two digits are
    // required, so "2024-5-01" fails at month, and a missing offset fails at 'offset hour'.
    // Calendar checks say "was not in range"; 2023-02-29 is refused, while the leap day 2024-02-29
    // above is accepted.
    Case const cases[] = {
        { "2024-05-01", "the 'separator' component could not be parsed" },
        { "24-05-01T12:00:00Z", "the 'year' component could not be parsed" },
        { "2024/05/01T12:00:00Z", "a character literal was not valid" },
        { "2024-5-01T12:00:00Z", "the 'month' component could not be parsed" },
        { "2024-00-01T12:00:00Z", "the 'month' component could not be parsed" },
        { "2024-05-00T12:00:00Z", "the 'day' component could not be parsed" },
        { "2024-05-01T12:00Z", "a character literal was not valid" },
        { "2024-05-01T12:00:00", "the 'offset hour' component could not be parsed" },
        { "2024-05-01T12:00:00.Z", "the 'subsecond' component could not be parsed" },
        { "2024-05-01T12:00:00+0200", "a character literal was not valid" },
        { "2024-05-01T12:00:00+02:0", "the 'offset minute' component could not be parsed" },
        { "2024-13-01T12:00:00Z", "month was not in range" },
        { "2023-02-29T12:00:00Z", "day was not in range" },
        { "2024-04-31T12:00:00Z", "day was not in range" },
        { "2024-05-01T24:00:00Z", "hour was not in range" },
        { "2024-05-01T12:60:00Z", "minute was not in range" },
        { "2024-05-01T12:00:60Z", "second was not in range" },
        { "2024-05-01T12:00:00+24:00", "offset hour was not in range" },
        { "2024-05-01T12:00:00Z ", "unexpected trailing characters; the end of input was expected" },
    };
    for (auto const& c : cases) {
        // The input text itself serves as the trace label, since these rows carry no separate
        // name.
        SCOPED_TRACE(std::string(c.text));
        auto read = read_date_time(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(read));
        EXPECT_EQ(std::get<std::string>(read), c.error);
    }
}

} // namespace
} // namespace pemola::update
