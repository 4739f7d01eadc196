/*
 * Checks the conversions between Unix seconds and New York wall-clock time in both directions.
 * et_minutes and et_date split an instant into local minutes after midnight and a local date, and
 * et_to_unix builds an instant back from a date, hour and minute. The cases cover the
 * daylight-saving change instants, dates before 1970 and after 2037, and out-of-range inputs. A
 * last test walks a whole year in quarter hours and requires each wall-clock time to come back
 * unchanged.
 */
#include "common/eastern_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace pemola::common {
namespace {

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// Each case is a UTC instant with its expected local minute and date. For example, 1719840600 is
// 13:30 UTC on 2024-07-01, four hours ahead of New York in summer, so it reads as 9:30, which is
// minute 570. The epoch reads as 19:00 on the previous day, minute 1140. The 1870 case is 00:00
// UTC on 1870-01-25 and expects 19:03, an offset that is not a whole number of hours.
TEST(EasternTime, FromUnixTime)
{
    struct Case {
        const char* name;
        std::int64_t t;
        std::uint32_t minutes;
        Date date;
    };
    const Case cases[] = {
        { "summer open, 13:30 UTC", 1719840600, 570, Date(2024, 7, 1) },
        { "winter open, 14:30 UTC", 1704205800, 570, Date(2024, 1, 2) },
        { "last second of winter time", 1710053999, 119, Date(2024, 3, 10) },
        { "first second of summer time", 1710054000, 180, Date(2024, 3, 10) },
        { "last second of summer time", 1730613599, 119, Date(2024, 11, 3) },
        { "first second after the autumn change", 1730613600, 60, Date(2024, 11, 3) },
        { "UTC date ahead of New York", 1705374000, 1320, Date(2024, 1, 15) },
        { "the epoch", 0, 1140, Date(1969, 12, 31) },
        { "before the epoch", -1, 1139, Date(1969, 12, 31) },
        { "before standard time, local mean time", -86400LL * 365 * 100, 1143, Date(1870, 1, 24) },
        { "after 2037, July still on summer time", 2224848600, 570, Date(2040, 7, 2) },
        { "end of the century, July", 4086595800, 570, Date(2099, 7, 1) },
        { "out of range high reads as the epoch", int64_max, 1140, Date(1969, 12, 31) },
        { "out of range low reads as the epoch", int64_min, 1140, Date(1969, 12, 31) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(et_minutes(c.t), c.minutes);
        EXPECT_EQ(et_date(c.t), c.date);
    }
}

// The skipped 2:30 on 2024-03-10 comes back as 02:30 UTC, 1710037800. Hour 24 or minute 60 both
// give 1704171600, which is 05:00 UTC: the local midnight that starts the given date, with the
// minute 15 dropped.
TEST(EasternTime, ToUnixTime)
{
    struct Case {
        const char* name;
        Date date;
        std::uint32_t hour;
        std::uint32_t minute;
        std::int64_t expected;
    };
    const Case cases[] = {
        { "winter open", Date(2024, 1, 2), 9, 30, 1704205800 },
        { "summer open", Date(2024, 7, 1), 9, 30, 1719840600 },
        { "repeated hour gives the first occurrence", Date(2024, 11, 3), 1, 30, 1730611800 },
        { "skipped hour reads as UTC", Date(2024, 3, 10), 2, 30, 1710037800 },
        { "hour 24 means midnight", Date(2024, 1, 2), 24, 15, 1704171600 },
        { "minute 60 means midnight", Date(2024, 1, 2), 9, 60, 1704171600 },
        { "after 2037 on summer time", Date(2040, 7, 2), 9, 30, 2224848600 },
        { "after 2037 on winter time", Date(2099, 12, 1), 9, 30, 4099818600 },
        { "before the epoch", Date(1969, 12, 31), 19, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(et_to_unix(c.date, c.hour, c.minute), c.expected);
    }
}

TEST(EasternTime, WallClockRoundTripsThroughEveryQuarterHourOfAYear)
{
    // Every wall-clock time that exists exactly once maps back to itself.
    for (Date d(2023, 1, 1); d < Date(2024, 1, 1); ++d) {
        for (std::uint32_t minute_of_day = 0; minute_of_day < 1440; minute_of_day += 15) {
            std::int64_t t = et_to_unix(d, minute_of_day / 60, minute_of_day % 60);
            // The first three hours of the two change days hold the skipped or repeated hour,
            // where a time exists zero or two times, so they are left out.
            bool shifted_day = (d == Date(2023, 3, 12) || d == Date(2023, 11, 5)) && minute_of_day / 60 < 3;
            if (shifted_day)
                continue;
            ASSERT_EQ(et_date(t), d) << d << " " << minute_of_day;
            ASSERT_EQ(et_minutes(t), minute_of_day) << d << " " << minute_of_day;
        }
    }
}

} // namespace
} // namespace pemola::common
