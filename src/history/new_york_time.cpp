/*
 * Turns an instant into New York offset, local day, minute and weekday with a single zone lookup:
 * the offset is added to the time, the local day found by floor division, and the weekday counted
 * from the 1970 epoch.
 */
#include "history/new_york_time.h"

#include <cctz/time_zone.h>

#include <chrono>

namespace pemola::history {

namespace {

const cctz::time_zone& new_york()
{
    // Loaded once, on first use, and shared by every later call.
    static const cctz::time_zone zone = [] {
        cctz::time_zone tz;
        cctz::load_time_zone("America/New_York", &tz); // a failure is reported by the common helpers
        return tz;
    }();
    return zone;
}

// The span the common helpers support; outside it they read the instant as the epoch.
std::int64_t clamp_to_supported(std::int64_t time_s)
{
    static const common::Date epoch { 1970, 1, 1 };
    static const std::int64_t min_t = (common::Date { -262144, 1, 1 } - epoch) * day_s;
    static const std::int64_t max_t = (common::Date { 262143, 12, 31 } - epoch + 1) * day_s - 1;
    return time_s < min_t || time_s > max_t ? 0 : time_s;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    // Rounds toward minus infinity: floor_div(-1, 86400) is -1 where plain division gives 0, so
    // the second of the day stays between 0 and 86399.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

NewYorkTime new_york_time(std::int64_t time_s)
{
    time_s = clamp_to_supported(time_s);
    auto instant =
        std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>(std::chrono::seconds(time_s));
    std::int64_t offset_s = new_york().lookup(instant).offset;
    std::int64_t local = time_s + offset_s;
    std::int64_t local_day = floor_div(local, day_s);
    std::int64_t second_of_day = local - local_day * day_s;
    // 1970-01-01 was a Thursday.
    const std::int64_t weekday_index = ((local_day % 7) + 7 + static_cast<int>(cctz::weekday::thursday)) % 7;
    return { offset_s, local_day, static_cast<std::uint32_t>(second_of_day / 60),
        static_cast<cctz::weekday>(weekday_index) };
}

bool is_weekday(common::Date date)
{
    cctz::weekday day = cctz::get_weekday(date);
    return day != cctz::weekday::saturday && day != cctz::weekday::sunday;
}

} // namespace pemola::history
