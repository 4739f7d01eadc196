#include "common/json_writer.h"

#include <cstdint>

#include <charconv>
#include <cmath>
#include <system_error>

namespace pemola::common {

namespace {

// Decimal-point positions (counted from the first significant digit) that are written as plain
// digits. 16 covers every whole number below 1e16, so prices, volumes and millisecond times never
// take exponent form; -5 keeps values down to 0.00001 in plain form.
constexpr int max_plain_point = 16;
constexpr int min_plain_point = -4;

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    std::size_t left = s.size() - i;
    auto continuation = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return left >= 2 && continuation(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !continuation(i + 1) || !continuation(i + 2))
            return 0;
        unsigned char b1 = byte(i + 1);
        if (b0 == 0xE0 && b1 < 0xA0) // overlong
            return 0;
        if (b0 == 0xED && b1 >= 0xA0) // UTF-16 surrogate
            return 0;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
            return 0;
        unsigned char b1 = byte(i + 1);
        if (b0 == 0xF0 && b1 < 0x90) // overlong
            return 0;
        if (b0 == 0xF4 && b1 >= 0x90) // beyond U+10FFFF
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t n = utf8_sequence_length(text, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD"; // U+FFFD
                ++i;
            } else {
                out.append(text, i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    out.push_back('"');
}

namespace {

// Prices and volumes mostly have at most two decimals. For such a value the shortest round-trip
// form is its two-decimal form with trailing zeros dropped: below 2^43 two doubles are less than
// 0.002 apart, so no other decimal of two places or fewer reads back as the same double. The test
// c / 100.0 == value is exact because IEEE division rounds the true quotient exactly as a decimal
// reader rounds the decimal c/100. Anything else takes the general path.
bool append_two_decimals(std::string& out, double value)
{
    constexpr double limit = 8.0e12; // below 2^43
    if (!(value > -limit && value < limit))
        return false;
    double scaled = value * 100.0;
    auto cents = static_cast<std::int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    if (static_cast<double>(cents) / 100.0 != value)
        return false;
    if (cents == 0 && std::signbit(value))
        return false; // -0.0 keeps its sign through the general path
    if (cents < 0) {
        out.push_back('-');
        cents = -cents;
    }
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, cents / 100);
    out.append(buffer, end);
    int fraction = static_cast<int>(cents % 100);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + fraction / 10));
    if (fraction % 10)
        out.push_back(static_cast<char>('0' + fraction % 10));
    return true;
}

} // namespace

void append_json_number(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (append_two_decimals(out, value))
        return;
    // Shortest round-trip digits come from to_chars in scientific form ("d.ddde+XX"); they are then
    // laid out in plain or exponent form by the rule above.
    char sci[40];
    auto [end, ec] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    if (ec != std::errc {}) {
        out += "null";
        return;
    }
    const char* p = sci;
    bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[24];
    int length = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[length++] = *p;
    ++p; // 'e'
    bool negative_exponent = *p == '-';
    int exponent = 0;
    for (++p; p < end; ++p)
        exponent = exponent * 10 + (*p - '0');
    if (negative_exponent)
        exponent = -exponent;
    // The decimal point sits `point` digits after the first digit: value = 0.DIGITS * 10^point.
    int point = exponent + 1;
    std::string_view all(digits, static_cast<std::size_t>(length));

    if (negative)
        out.push_back('-');
    if (length <= point && point <= max_plain_point) {
        out += all;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (0 < point && point <= max_plain_point) {
        out += all.substr(0, static_cast<std::size_t>(point));
        out.push_back('.');
        out += all.substr(static_cast<std::size_t>(point));
    } else if (min_plain_point <= point && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += all;
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out += all.substr(1);
        }
        out.push_back('e');
        out += std::to_string(point - 1);
    }
}

void append_json_integer(std::string& out, std::int64_t value)
{
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

void append_json_unsigned(std::string& out, std::uint64_t value)
{
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = utf8_sequence_length(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string json_string(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

std::string json_number(double value)
{
    std::string out;
    append_json_number(out, value);
    return out;
}

void JsonWriter::before_value()
{
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (!m_has_member.empty()) {
        if (m_has_member.back())
            m_out.push_back(',');
        m_has_member.back() = true;
    }
}

JsonWriter& JsonWriter::begin_object()
{
    before_value();
    m_out.push_back('{');
    m_has_member.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_object()
{
    m_out.push_back('}');
    m_has_member.pop_back();
    return *this;
}

JsonWriter& JsonWriter::begin_array()
{
    before_value();
    m_out.push_back('[');
    m_has_member.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_array()
{
    m_out.push_back(']');
    m_has_member.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    before_value();
    append_json_string(m_out, name);
    m_out.push_back(':');
    m_after_key = true;
    return *this;
}

JsonWriter& JsonWriter::null()
{
    before_value();
    m_out += "null";
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value)
{
    before_value();
    m_out += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::number(double value)
{
    before_value();
    append_json_number(m_out, value);
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value)
{
    before_value();
    append_json_integer(m_out, value);
    return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t value)
{
    before_value();
    append_json_unsigned(m_out, value);
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view value)
{
    before_value();
    append_json_string(m_out, value);
    return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json)
{
    before_value();
    m_out += json;
    return *this;
}

} // namespace pemola::common
