#pragma once
// RFC 3339 date-times as release manifests write them ("2024-05-01T12:00:00Z",
// "2024-05-01 12:00:00.5+02:00"), kept with their offset. The character between date and time may
// be any one character. Fraction digits after the ninth are read and dropped. A leap second (60)
// is out of range.
//
// Built by the fuzzers too (no std::expected there): the result is the value or its failure text:
//   "a character literal was not valid"                   a fixed '-', ':' or '.' missing or wrong
//   "the 'month' component could not be parsed"          too few digits, month or day 00, no time
//   "day was not in range"                               outside the calendar or the clock
//   "unexpected trailing characters; the end of input was expected"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace pemola::update {

struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint32_t nanosecond = 0;
    int offset_minutes = 0; // east of UTC; "Z" is 0

    bool operator==(DateTime const&) const = default;
};

std::variant<DateTime, std::string> read_date_time(std::string_view text);

} // namespace pemola::update
