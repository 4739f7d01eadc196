#include "common/eastern_time.h"

#include "common/log.h"

#include <cctz/time_zone.h>

#include <chrono>

namespace pemola::common {

namespace {

constexpr std::int64_t seconds_per_day = 86400;

// The supported span of Unix times: years -262144 to 262143. Far beyond any real market date; a
// time outside it is treated as the epoch, which also keeps the offset arithmetic clear of
// overflow.
const Date first_day { -262144, 1, 1 };
const Date last_day { 262143, 12, 31 };
const Date epoch_day { 1970, 1, 1 };

std::int64_t days_since_epoch(Date d) { return static_cast<std::int64_t>(d - epoch_day); }

const cctz::time_zone& new_york()
{
    static const cctz::time_zone zone = [] {
        cctz::time_zone tz;
        // cctz reads the system tzdata and, for years past the table, the zone's own rule, so New
        // York keeps daylight saving time after 2037.
        if (!cctz::load_time_zone("America/New_York", &tz))
            log("eastern time", "time zone America/New_York not found; Eastern times will be wrong");
        return tz;
    }();
    return zone;
}

std::int64_t clamp_to_supported(std::int64_t time_s)
{
    static const std::int64_t min_t = days_since_epoch(first_day) * seconds_per_day;
    static const std::int64_t max_t = (days_since_epoch(last_day) + 1) * seconds_per_day - 1;
    return time_s < min_t || time_s > max_t ? 0 : time_s;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct UtcAndOffset {
    std::int64_t utc_day; // days since 1970-01-01
    std::int64_t utc_second_of_day;
    std::int64_t offset_s; // New York minus UTC
};

UtcAndOffset split(std::int64_t time_s)
{
    time_s = clamp_to_supported(time_s);
    auto instant =
        std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>(std::chrono::seconds(time_s));
    std::int64_t day = floor_div(time_s, seconds_per_day);
    return { day, time_s - day * seconds_per_day, new_york().lookup(instant).offset };
}

} // namespace

std::uint32_t et_minutes(std::int64_t time_s)
{
    auto [day, second_of_day, offset] = split(time_s);
    std::int64_t local = ((second_of_day + offset) % seconds_per_day + seconds_per_day) % seconds_per_day;
    return static_cast<std::uint32_t>(local / 3600 * 60 + local / 60 % 60);
}

Date et_date(std::int64_t time_s)
{
    auto [day, second_of_day, offset] = split(time_s);
    std::int64_t local = second_of_day + offset;
    if (local < 0)
        --day;
    else if (local >= seconds_per_day)
        ++day;
    return epoch_day + day;
}

std::int64_t et_to_unix(Date date, std::uint32_t hour, std::uint32_t minute)
{
    if (hour >= 24 || minute >= 60)
        hour = minute = 0;
    cctz::civil_second wall(date.year(), date.month(), date.day(), hour, minute, 0);
    cctz::time_zone::civil_lookup found = new_york().lookup(wall);
    if (found.kind == cctz::time_zone::civil_lookup::SKIPPED)
        return days_since_epoch(date) * seconds_per_day + hour * 3600 + minute * 60;
    // UNIQUE, or REPEATED where `pre` is the earlier instant (still on daylight saving time).
    return found.pre.time_since_epoch().count();
}

} // namespace pemola::common
