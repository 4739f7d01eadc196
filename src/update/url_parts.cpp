/*
 * Percent-encodes text with one of six sets and turns the text of a URL's host into its written
 * form. read_host sends a special scheme's host to special_host, which percent-decodes,
 * lower-cases and checks it, then hands a domain whose last label is a number to ipv4_host. A
 * bracketed host goes to ipv6_host, which parses eight 16-bit pieces and writes them back with the
 * longest zero run compressed. Any other host is checked and only encoded. Failures come back as
 * the UrlError side of the variant, and no state is kept between calls.
 */
#include "update/url_parts.h"

#include "update/ascii.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pemola::update::detail {
namespace {

bool encodes(unsigned char c, EncodeSet set)
{
    // Every byte outside printable ASCII (controls, 0x7f, non-ASCII) is encoded in every set, so
    // the C0 control set adds nothing to this test.
    if (c < 0x20 || c > 0x7e)
        return true;
    auto query = [c] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
    // The path set is the query set plus these four, and the userinfo set builds on the path set.
    auto path = [&] { return query() || c == '?' || c == '`' || c == '{' || c == '}'; };
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return query();
    case EncodeSet::SpecialQuery:
        return query() || c == '\'';
    case EncodeSet::Path:
        return path();
    case EncodeSet::Userinfo:
        return path() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    // Reached only for a value outside the enum.
    return true;
}

// Works byte by byte: a space gives "%20", and a two-byte UTF-8 letter gives two triplets such as
// "%C3%A9".
void append_encoded(std::string& out, std::string_view text, EncodeSet set)
{
    constexpr char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (encodes(c, set)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}

// Gives -1 for anything but a hex digit. ipv4_number also uses it for decimal and octal digits and
// checks the result against the radix.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A '%' without two hex digits after it is kept as written: "%41" gives "A", while "%4" and "%zz"
// stay unchanged. The test i + 2 < size makes sure both digits exist.
std::string percent_decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_forbidden_host(char c)
{
    switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// special_host applies this to the decoded text, so "%2F" becomes '/' and is refused.
bool is_forbidden_domain(char c)
{
    auto u = static_cast<unsigned char>(c);
    return is_forbidden_host(c) || u < 0x20 || c == '%' || u == 0x7f;
}

// Above any valid part (at most 2^32 - 1), so clamping keeps an overlong number failing the later
// limit check without overflowing 64 bits.
constexpr std::uint64_t too_big = std::uint64_t(1) << 40;

// One part of an IPv4 address: decimal, 0x hexadecimal or 0 octal. None when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part)
{
    if (part.empty())
        return std::nullopt;
    int radix = 10;
    // "0x" alone keeps radix 16 with no digits and gives 0; a lone "0" stays decimal.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = hex_value(c);
        // "08" fails here, because 8 is not an octal digit.
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        value = std::min(too_big, value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit));
    }
    return value;
}

// Always returns at least one part: "" gives {""}, "a..b" gives {"a", "", "b"}, and a trailing
// separator gives a trailing empty part, so callers may take back().
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

bool ends_in_a_number(std::string_view domain)
{
    auto parts = split(domain, '.');
    // One trailing dot is ignored, so "1.2.3.4." still ends in a number.
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    // "0x" with nothing after it counts as a number, since the empty rest has no non-hex
    // character.
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
        return last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    return false;
}

std::variant<std::string, UrlError> ipv4_host(std::string_view domain)
{
    auto parts = split(domain, '.');
    // Only one trailing empty part is dropped, so "1..2" or "1.2.3.4.." still fails.
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return UrlError::InvalidIpv4Address;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number)
            return UrlError::InvalidIpv4Address;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return UrlError::InvalidIpv4Address;
    }
    // Between one and four numbers reach this point, so the limit runs from 2^32 (one number) down
    // to 256 (four).
    std::uint64_t limit = std::uint64_t(1) << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return UrlError::InvalidIpv4Address;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 255) + '.' +
        std::to_string((address >> 8) & 255) + '.' + std::to_string(address & 255);
}

std::variant<std::string, UrlError> ipv6_host(std::string_view input)
{
    std::array<std::uint16_t, 8> address {};
    // piece is the index of the next 16-bit piece to fill; compress is the index where "::" stood,
    // or -1.
    int piece = 0;
    int compress = -1;
    std::size_t at = 0;
    auto c = [&]() -> char { return at < input.size() ? input[at] : '\0'; };
    auto at_end = [&] { return at >= input.size(); };
    constexpr UrlError failure = UrlError::InvalidIpv6Address;

    if (c() == ':') {
        if (at + 1 >= input.size() || input[at + 1] != ':')
            return failure;
        at += 2;
        compress = ++piece;
    }
    while (!at_end()) {
        if (piece == 8)
            return failure;
        // Reaching a ':' here means the previous piece's ':' was already consumed, so this is a
        // "::"; a second one fails.
        if (c() == ':') {
            if (compress >= 0)
                return failure;
            ++at;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        // At most four hex digits are taken; a fifth is not ':' or the end, so it fails below.
        while (length < 4 && !at_end() && hex_value(c()) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(c()));
            ++at;
            ++length;
        }
        if (c() == '.' && !at_end()) {
            // An IPv4 address in the last 32 bits.
            if (length == 0 || piece > 6)
                return failure;
            // Moves back over the hex digits just read so that they are read again as the first
            // decimal number.
            at -= static_cast<std::size_t>(length);
            int numbers_seen = 0;
            while (!at_end()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (c() != '.' || numbers_seen >= 4)
                        return failure;
                    ++at;
                }
                if (at_end() || !is_digit(c()))
                    return failure;
                while (!at_end() && is_digit(c())) {
                    int number = c() - '0';
                    // A number that starts with 0 and has more digits ("01") fails.
                    if (ipv4_piece < 0)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return failure;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return failure;
                    ++at;
                }
                address[static_cast<std::size_t>(piece)] =
                    static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return failure;
            break;
        }
        // A ':' must be followed by more text, so "1:" at the end fails, as does any other
        // character after a piece.
        if (c() == ':' && !at_end()) {
            ++at;
            if (at_end())
                return failure;
        } else if (!at_end()) {
            return failure;
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress >= 0) {
        // Moves the pieces written after the "::" to the end of the array, last one first. For
        // "1::2", pieces are {1, 2}, compress is 1 and piece is 2; one swap moves the 2 from index
        // 1 to index 7.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(
                address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return failure;
    }

    // The first longest run of two or more zero pieces is written as "::".
    int best_start = -1;
    // Starting at 1 keeps a single zero piece from being compressed; only a strictly longer run
    // replaces the best, so the first of equal runs wins. In {1,0,0,2,0,0,0,3} the run of three at
    // index 4 wins.
    int best_length = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0)
            ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            // At the start nothing before supplies a colon, so "::" is written; elsewhere the
            // previous piece's ':' plus this one make "::". If the run reaches the end, the loop
            // stops there, giving "1::".
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        unsigned value = address[static_cast<std::size_t>(i)];
        std::string digits;
        // Lower-case digits without leading zeros; a zero piece gives "0".
        do {
            digits.insert(digits.begin(), hex[value & 15]);
            value >>= 4;
        } while (value != 0);
        out += digits;
        if (i != 7)
            out += ':';
    }
    return out + "]";
}

std::variant<std::string, UrlError> special_host(std::string_view input)
{
    // A bracketed host is always IPv6; other text must be a domain or an IPv4 address.
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return UrlError::InvalidIpv6Address;
        return ipv6_host(input.substr(1, input.size() - 2));
    }
    std::string domain = percent_decoded(input);
    for (char& ch : domain) {
        // A non-ASCII byte, written or percent-encoded, is refused here, and lower() only changes
        // ASCII letters.
        if (static_cast<unsigned char>(ch) >= 0x80)
            return UrlError::IdnaError;
        ch = lower(ch);
    }
    // An empty input, or one that decodes to nothing, ends here.
    if (domain.empty())
        return UrlError::EmptyHost;
    for (char ch : domain) {
        if (is_forbidden_domain(ch))
            return UrlError::InvalidDomainCharacter;
    }
    if (ends_in_a_number(domain))
        return ipv4_host(domain);
    return domain;
}

std::variant<std::string, UrlError> opaque_host(std::string_view input)
{
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return UrlError::InvalidIpv6Address;
        return ipv6_host(input.substr(1, input.size() - 2));
    }
    // The text is not decoded or lower-cased, and '%' is allowed. An empty host passes and gives
    // an empty string.
    for (char ch : input) {
        if (is_forbidden_host(ch))
            return UrlError::InvalidDomainCharacter;
    }
    return encoded(input, EncodeSet::C0Control);
}

} // namespace

std::string encoded(std::string_view text, EncodeSet set)
{
    std::string out;
    append_encoded(out, text, set);
    return out;
}

// Changes ASCII A to Z only; every other byte is returned unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::variant<std::string, UrlError> read_host(std::string_view input, bool special)
{
    return special ? special_host(input) : opaque_host(input);
}

} // namespace pemola::update::detail
