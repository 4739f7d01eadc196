#pragma once
// The New York time of day, date and weekday at an instant, read with one time-zone lookup. The bar builders step
// through hundreds of thousands of minutes, and et_date and et_minutes would each look the zone up
// again; the answers here are the same as theirs (the tests hold them side by side).

#include "common/eastern_time.h"

#include <cstdint>

namespace pemola::history {

// Seconds in a day of UTC.
inline constexpr std::int64_t day_s = 86400;

struct NewYorkTime {
    std::int64_t offset_s;  // New York minus UTC at the instant (-18000 in winter, -14400 in summer)
    std::int64_t local_day; // New York date as days since 1970-01-01
    std::uint32_t minute;   // == et_minutes(time_s)
    cctz::weekday weekday;  // of the New York date

    // == et_date(time_s); kept out of the hot path, since civil-day arithmetic costs more than the lookup.
    common::Date date() const { return common::Date(1970, 1, 1) + local_day; }
};

NewYorkTime new_york_time(std::int64_t time_s);

// true Monday to Friday.
bool is_weekday(common::Date date);

} // namespace pemola::history
