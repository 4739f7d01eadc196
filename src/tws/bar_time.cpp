/*
 * Tells the two forms apart by shape: exactly eight digits with no sign are a calendar date,
 * checked for a real month and day; any other all-digit text, with an optional leading minus, is
 * read whole as signed Unix seconds.
 */
#include "tws/bar_time.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pemola::tws {

namespace {

constexpr std::size_t date_digits = 8;

bool all_digits(std::string_view text)
{
    return !text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

int number_at(std::string_view text, std::size_t at, std::size_t length)
{
    int value = 0;
    // Only ever given ranges already known to hold digits, so from_chars reads each one whole.
    std::from_chars(text.data() + at, text.data() + at + length, value);
    return value;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month)
{
    constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

} // namespace

std::optional<BarTime> bar_time(std::string_view text)
{
    auto const digits = text.starts_with('-') ? text.substr(1) : text;
    if (!all_digits(digits)) {
        return std::nullopt;
    }
    // A leading minus makes text one longer than digits, so a signed eight-digit value is read as
    // seconds, not as a date.
    if (digits.size() == date_digits && digits.size() == text.size()) {
        BarTime time;
        time.kind = BarTime::Kind::Date;
        time.year = number_at(text, 0, 4);
        time.month = number_at(text, 4, 2);
        time.day = number_at(text, 6, 2);
        // February's limit follows the leap rule: day 29 passes only in a leap year, and a century
        // year is leap only when divisible by 400.
        if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > days_in_month(time.year, time.month)) {
            return std::nullopt;
        }
        return time;
    }
    BarTime time;
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), time.unix_s);
    if (ec != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return time;
}

} // namespace pemola::tws
