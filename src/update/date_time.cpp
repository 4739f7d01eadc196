/*
 * Parses timestamps of the form YYYY-MM-DD?HH:MM:SS[.fraction] followed by Z or ±HH:MM into a
 * DateTime. DateTimeReader moves one cursor through the text. Each step either consumes its part,
 * or records an error text in m_error and returns false, which stops the && chain in read(). Field
 * ranges are checked only after the whole text has been read, so a malformed text reports its
 * parse error before any range error.
 */
#include "update/date_time.h"

#include "update/ascii.h"

namespace pemola::update {
namespace {

// 1900 is not a leap year, but 2000 is.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month)
{
    constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // read() has already checked that month is 1 to 12, so the index stays in bounds.
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

std::string not_parsed(std::string_view component)
{
    return "the '" + std::string(component) + "' component could not be parsed";
}

std::string not_in_range(std::string_view component) { return std::string(component) + " was not in range"; }

class DateTimeReader {
public:
    explicit DateTimeReader(std::string_view text) : m_text(text) { }

    std::variant<DateTime, std::string> read()
    {
        DateTime t;
        bool parsed = digits(4, "year", t.year) && literal('-') && digits(2, "month", t.month) && literal('-') &&
            digits(2, "day", t.day) && separator() && digits(2, "hour", t.hour) && literal(':') &&
            digits(2, "minute", t.minute) && literal(':') && digits(2, "second", t.second) && fraction(t.nanosecond) &&
            offset(t.offset_minutes);
        if (!parsed)
            return m_error;
        // Text left over after the offset is refused, so nothing may follow it.
        if (m_at < m_text.size())
            return std::string("unexpected trailing characters; the end of input was expected");
        // Zero is no month or day at all: it fails the reading, not the range.
        if (t.month == 0)
            return not_parsed("month");
        if (t.day == 0)
            return not_parsed("day");
        if (t.month > 12)
            return not_in_range("month");
        // February 29 passes only in leap years: 2024-02-29 is read, while 2023-02-29 is out of
        // range.
        if (t.day > days_in_month(t.year, t.month))
            return not_in_range("day");
        if (t.hour > 23)
            return not_in_range("hour");
        if (t.minute > 59)
            return not_in_range("minute");
        if (t.second > 59)
            return not_in_range("second");
        // offset() keeps the offset fields in members while folding them into minutes, so their
        // ranges can be checked here with the rest.
        if (m_offset_hour > 23)
            return not_in_range("offset hour");
        if (m_offset_minute > 59)
            return not_in_range("offset minute");
        return t;
    }

private:
    bool fail(std::string text)
    {
        m_error = std::move(text);
        return false;
    }

    bool digits(std::size_t count, std::string_view component, int& value)
    {
        // m_at never passes the end of the text, so the subtraction cannot wrap.
        if (m_text.size() - m_at < count)
            return fail(not_parsed(component));
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = m_text[m_at + i];
            if (!is_digit(c))
                return fail(not_parsed(component));
            value = value * 10 + (c - '0');
        }
        m_at += count;
        return true;
    }

    bool literal(char expected)
    {
        if (m_at >= m_text.size() || m_text[m_at] != expected)
            return fail("a character literal was not valid");
        ++m_at;
        return true;
    }

    bool separator()
    {
        // Any single character is taken as the date-time separator, so 'T', 't' and a space are
        // all accepted.
        if (m_at >= m_text.size())
            return fail(not_parsed("separator"));
        ++m_at;
        return true;
    }

    bool fraction(std::uint32_t& nanosecond)
    {
        if (m_at >= m_text.size() || m_text[m_at] != '.')
            return true;
        ++m_at;
        std::size_t start = m_at;
        std::uint32_t scale = 100'000'000;
        while (m_at < m_text.size() && is_digit(m_text[m_at])) {
            // Each digit is weighted by a falling power of ten, so ".25" adds 200,000,000 and
            // 50,000,000. From the tenth digit on the scale is 0, and further digits add nothing.
            nanosecond += static_cast<std::uint32_t>(m_text[m_at] - '0') * scale;
            scale /= 10;
            ++m_at;
        }
        // A '.' with no digits after it is refused.
        if (m_at == start)
            return fail(not_parsed("subsecond"));
        return true;
    }

    bool offset(int& offset_minutes)
    {
        if (m_at >= m_text.size())
            return fail(not_parsed("offset hour"));
        char sign = m_text[m_at];
        if (sign == 'Z' || sign == 'z') {
            ++m_at;
            return true;
        }
        if (sign != '+' && sign != '-')
            return fail(not_parsed("offset hour"));
        ++m_at;
        if (!digits(2, "offset hour", m_offset_hour) || !literal(':') || !digits(2, "offset minute", m_offset_minute))
            return false;
        // -05:30 gives -(5 * 60 + 30) = -330 minutes, while 'Z' leaves offset_minutes as it was.
        offset_minutes = (sign == '-' ? -1 : 1) * (m_offset_hour * 60 + m_offset_minute);
        return true;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    int m_offset_hour = 0;
    int m_offset_minute = 0;
    std::string m_error;
};

} // namespace

std::variant<DateTime, std::string> read_date_time(std::string_view text) { return DateTimeReader(text).read(); }

} // namespace pemola::update
