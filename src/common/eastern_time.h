#pragma once
// US Eastern (America/New_York) wall-clock arithmetic. Every New York date or time of day in the
// back end goes through these three functions. Pure, lock-free, callable from any thread.

#include <cctz/civil_time.h>

#include <cstdint>

namespace pemola::common {

// A New York calendar date (proleptic Gregorian). cctz's civil_day gives day arithmetic and
// weekday lookup (cctz::get_weekday) for free.
using Date = cctz::civil_day;

// Minute of the New York day (hour * 60 + minute, seconds dropped), 0..1439, at Unix time time_s.
std::uint32_t et_minutes(std::int64_t time_s);

// The New York calendar date at Unix time time_s.
Date et_date(std::int64_t time_s);

// Unix time of `date` at hour:minute New York time. An hour of 24 or more, or a minute of 60 or
// more, means midnight at the start of the date. A time that occurs twice (the autumn change)
// gives the earlier instant; a time that does not exist (the spring change) is read as UTC.
std::int64_t et_to_unix(Date date, std::uint32_t hour, std::uint32_t minute);

} // namespace pemola::common
