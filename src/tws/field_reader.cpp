#include "tws/field_reader.h"

#include "tws/c_locale.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace pemola::tws {

namespace {

// Error texts show at most this much of an offending field, with unprintable bytes replaced.
constexpr std::size_t shown_field_chars = 32;

// A 40-byte field shows as its first 32 bytes followed by "...", with control and non-ASCII bytes
// as '?'.
std::string printable(std::string_view field)
{
    std::string out;
    for (char c : field.substr(0, shown_field_chars)) {
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    if (field.size() > shown_field_chars) {
        out += "...";
    }
    return out;
}

// Standard UTF-8 encoding. U+00E9 becomes 0xc3 0xa9, and the callers here pass at most U+10FFFF.
void append_utf8(std::string& out, std::uint32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xc0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xe0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    }
}

// The code unit of "\uXXXX" at `at`, or -1 when there is no complete escape there.
long escape_at(std::string_view text, std::size_t at)
{
    // A complete escape is six characters: backslash, 'u', then four hex digits parsed as one
    // unsigned value up to 0xffff.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return -1;
    }
    unsigned value = 0;
    auto const digits = text.substr(at + 2, 4);
    auto const [end, ec] = std::from_chars(digits.data(), digits.data() + 4, value, 16);
    if (ec != std::errc {} || end != digits.data() + 4) {
        return -1;
    }
    return static_cast<long>(value);
}

} // namespace

FieldReader::FieldReader(std::string_view payload) noexcept : m_rest(payload) { }

// The field is a view into the payload, so the payload must outlive it. A missing field is
// numbered m_index + 1, since it was never counted.
bool FieldReader::next_field(std::string_view& field, char const* name)
{
    if (failed()) {
        return false;
    }
    auto const end = m_rest.find('\0');
    if (end == std::string_view::npos) {
        fail("field " + std::to_string(m_index + 1) + " (" + name + ") is missing");
        return false;
    }
    field = m_rest.substr(0, end);
    m_rest.remove_prefix(end + 1);
    ++m_index;
    return true;
}

std::string_view FieldReader::text(char const* name)
{
    std::string_view field;
    next_field(field, name);
    return field;
}

std::int64_t FieldReader::integer(char const* name)
{
    std::string_view field;
    // An empty integer field reads as 0 without an error.
    if (!next_field(field, name) || field.empty()) {
        return 0;
    }
    std::int64_t value = 0;
    auto const [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc {} || end != field.data() + field.size()) {
        // m_index already counts this field, so it is the field's 1-based number.
        fail("field " + std::to_string(m_index) + " (" + name + ") is not an integer: \"" + printable(field) + "\"");
        return 0;
    }
    return value;
}

int FieldReader::small_integer(char const* name)
{
    auto const value = integer(name);
    // After a failed integer the value is 0, which passes this check, so only the first error is
    // kept.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        fail("field " + std::to_string(m_index) + " (" + name + ") is out of range");
        return 0;
    }
    return static_cast<int>(value);
}

double FieldReader::number(char const* name)
{
    std::string_view field;
    if (!next_field(field, name) || field.empty()) {
        return 0.0;
    }
    return parse_number(field, name);
}

// An empty field gives NaN, to tell "no value" from 0; a missing field still reads 0.0 and fails
// the reader.
double FieldReader::optional_number(char const* name)
{
    std::string_view field;
    if (!next_field(field, name)) {
        return 0.0;
    }
    if (field.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return parse_number(field, name);
}

double FieldReader::parse_number(std::string_view field, char const* name)
{
    double value = 0.0;
    auto const [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // Out of range is a number beyond what a double holds: TWS does not send those, but it is
    // still a number, so it reads as strtod rounds it (infinity or zero) rather than breaking the
    // connection. from_chars leaves the value untouched in that case. strtod reads in the "C"
    // locale: TWS writes a point whatever the user's decimal separator is.
    if (ec == std::errc::result_out_of_range && end == field.data() + field.size()) {
        return ::strtod_l(std::string(field).c_str(), nullptr, c_locale());
    }
    // A partial parse such as "1.5x" fails here, since end stops short of the field's end.
    if (ec != std::errc {} || end != field.data() + field.size()) {
        fail("field " + std::to_string(m_index) + " (" + name + ") is not a number: \"" + printable(field) + "\"");
        return 0.0;
    }
    return value;
}

void FieldReader::skip(std::size_t count)
{
    std::string_view field;
    // The loop stops at the first missing field, and the failure names that field "skipped".
    for (std::size_t i = 0; i < count && next_field(field, "skipped"); ++i) { }
}

// Counts the NUL terminators left, which is the number of complete fields still to read; its cost
// grows with the rest of the payload.
std::size_t FieldReader::remaining_fields() const noexcept
{
    std::size_t count = 0;
    for (char c : m_rest) {
        count += c == '\0';
    }
    return count;
}

void FieldReader::fail(std::string reason)
{
    if (m_error.empty()) {
        m_error = std::move(reason);
    }
}

std::string unescape_unicode(std::string_view text)
{
    // Text without any backslash-u is copied unchanged.
    if (text.find("\\u") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto const unit = escape_at(text, at);
        if (unit < 0) {
            // A backslash that does not begin a complete escape is copied as it stands.
            out += text[at];
            ++at;
            continue;
        }
        at += 6;
        auto code_point = static_cast<std::uint32_t>(unit);
        if (code_point >= 0xd800 && code_point <= 0xdbff) {
            auto const low = escape_at(text, at);
            if (low >= 0xdc00 && low <= 0xdfff) {
                code_point = 0x10000 + ((code_point - 0xd800) << 10) + (static_cast<std::uint32_t>(low) - 0xdc00);
                at += 6;
            } else {
                code_point = 0xfffd;
            }
        } else if (code_point >= 0xdc00 && code_point <= 0xdfff) {
            code_point = 0xfffd;
        }
        append_utf8(out, code_point);
    }
    return out;
}

} // namespace pemola::tws
