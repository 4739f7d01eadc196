/*
 * Reads semantic version text into a Version, writes it back, and orders two versions. A
 * VersionReader walks the text once, reading major.minor.patch, an optional '-' pre-release list
 * and an optional '+' build-metadata list. It stops at the first failure, whose message, stored by
 * fail, is what read returns. compare_versions orders by the three numbers, then pre-release (a
 * release above its pre-releases), then build metadata, so versions differing only there are not
 * equal.
 */
#include "update/version.h"

#include "update/ascii.h"

#include <algorithm>
#include <cstdio>

namespace pemola::update {
namespace {

// These names go into error messages. identifiers() also compares its part with pre_release_part
// to decide which rules apply.
constexpr std::string_view major_part = "major version number";
constexpr std::string_view minor_part = "minor version number";
constexpr std::string_view patch_part = "patch version number";
constexpr std::string_view pre_release_part = "pre-release identifier";
constexpr std::string_view build_part = "build metadata";

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
// An empty identifier is not numeric.
bool is_numeric(std::string_view identifier)
{
    return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_digit);
}

// An ASCII character between single quotes, escaped the usual way ('\'', '\n', '\0', '\u{1b}').
std::string quoted_char(char c)
{
    switch (c) {
    case '\'':
        return R"('\'')";
    case '"':
        return R"('\"')";
    case '\\':
        return R"('\\')";
    case '\n':
        return R"('\n')";
    case '\r':
        return R"('\r')";
    case '\t':
        return R"('\t')";
    case '\0':
        return R"('\0')";
    default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "'\\u{%x}'", static_cast<unsigned>(c));
        return escaped;
    }
    return std::string("'") + c + "'";
}

std::string unexpected_end(std::string_view part)
{
    return "unexpected end of input while parsing " + std::string(part);
}

class VersionReader {
public:
    explicit VersionReader(std::string_view text) : m_text(text) { }

    // Single use: m_at only moves forward.
    std::variant<Version, std::string> read()
    {
        if (m_text.empty())
            return std::string("empty string, expected a semver version");
        Version version;
        // The || chain stops at the first failed step, whose message is in m_error. For "1.2", the
        // second dot meets the end and gives "unexpected end of input while parsing minor version
        // number".
        if (!number(major_part, version.major) || !dot(major_part) || !number(minor_part, version.minor) ||
            !dot(minor_part) || !number(patch_part, version.patch))
            return m_error;
        if (peek() == '-') {
            ++m_at;
            if (!identifiers(pre_release_part, version.pre_release))
                return m_error;
        }
        if (peek() == '+') {
            ++m_at;
            if (!identifiers(build_part, version.build_metadata))
                return m_error;
        }
        // Only text after the patch number that starts with neither '-' nor '+' reaches here,
        // since the identifier lists check their own ends. For example, "1.2.3x" gives "unexpected
        // character 'x' after patch version number".
        if (!at_end())
            return unexpected_after(patch_part);
        return version;
    }

private:
    // Gives '\0' at the end, so a real '\0' has to be told apart with at_end().
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool at_end() const { return m_at >= m_text.size(); }

    bool fail(std::string text)
    {
        m_error = std::move(text);
        return false;
    }

    // The character at the reading position, where `part` should begin.
    std::string unexpected_while(std::string_view part) const
    {
        char c = m_text[m_at];
        // The caller must not be at the end. A byte of 0x80 or above is not quoted; the message
        // names only the part.
        if (static_cast<unsigned char>(c) >= 0x80)
            return "unexpected character in " + std::string(part);
        return "unexpected character " + quoted_char(c) + " while parsing " + std::string(part);
    }

    // The character at the reading position, just after `part`.
    std::string unexpected_after(std::string_view part) const
    {
        char c = m_text[m_at];
        if (static_cast<unsigned char>(c) >= 0x80)
            return "unexpected character in " + std::string(part);
        return "unexpected character " + quoted_char(c) + " after " + std::string(part);
    }

    bool number(std::string_view part, std::uint64_t& value)
    {
        if (at_end())
            return fail(unexpected_end(part));
        if (!is_digit(m_text[m_at]))
            return fail(unexpected_while(part));
        std::size_t start = m_at;
        value = 0;
        while (!at_end() && is_digit(m_text[m_at])) {
            std::uint64_t digit = static_cast<std::uint64_t>(m_text[m_at] - '0');
            // Tests value * 10 + digit > UINT64_MAX without overflowing. For 1844674407370955161,
            // the digit 5 passes and gives UINT64_MAX, while 6 fails.
            if (value > (UINT64_MAX - digit) / 10)
                return fail("value of " + std::string(part) + " exceeds UINT64_MAX");
            value = value * 10 + digit;
            ++m_at;
        }
        // Checked after all digits are read, so "0" passes, "01" fails, and an overflow is
        // reported before a leading zero.
        if (m_text[start] == '0' && m_at - start > 1)
            return fail("invalid leading zero in " + std::string(part));
        return true;
    }

    bool dot(std::string_view part)
    {
        if (at_end())
            return fail(unexpected_end(part));
        if (m_text[m_at] != '.')
            return fail(unexpected_after(part));
        ++m_at;
        return true;
    }

    // Dot-separated identifiers up to '+' (pre-release only) or the end.
    bool identifiers(std::string_view part, std::vector<std::string>& out)
    {
        for (;;) {
            std::size_t start = m_at;
            while (!at_end() && is_identifier_char(m_text[m_at]))
                ++m_at;
            std::string_view identifier = m_text.substr(start, m_at - start);
            // '+' ends a segment only in the pre-release list; in build metadata it is an
            // unexpected character.
            bool ends_segment = at_end() || peek() == '.' || (part == pre_release_part && peek() == '+');
            // An empty identifier before another character reports that character. Before the end,
            // '.' or '+', it is an empty segment, as in "1.2.3-" or "1.2.3-a..b".
            if (identifier.empty() && !ends_segment)
                return fail(unexpected_while(part));
            if (identifier.empty())
                return fail("empty identifier segment in " + std::string(part));
            // Leading zeros are refused only in numeric pre-release identifiers; build metadata
            // may hold "001".
            if (part == pre_release_part && is_numeric(identifier) && identifier.size() > 1 && identifier[0] == '0')
                return fail("invalid leading zero in " + std::string(part));
            out.emplace_back(identifier);
            if (peek() != '.' || at_end())
                break;
            ++m_at;
        }
        // The loop stops at any character but '.', so "1.2.3-a_b" reads "a" and then fails with
        // '_' after the pre-release identifier.
        if (at_end() || (part == pre_release_part && peek() == '+'))
            return true;
        return fail(unexpected_after(part));
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::string m_error;
};

// Digits-only identifiers compare by value without a size limit: longer (without leading zeros)
// is larger, equal lengths compare as text.
int compare_numbers(std::string_view a, std::string_view b)
{
    auto strip = [](std::string_view s) {
        // "0" and "000" both strip to an empty view and compare as equal. "10" is above "9"
        // because it is longer.
        std::size_t zeros = s.find_first_not_of('0');
        return zeros == std::string_view::npos ? std::string_view() : s.substr(zeros);
    };
    std::string_view x = strip(a);
    std::string_view y = strip(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    if (int order = x.compare(y))
        return order < 0 ? -1 : 1;
    return 0;
}

int compare_identifier(std::string_view a, std::string_view b, bool zeros_break_ties)
{
    bool a_number = is_numeric(a);
    bool b_number = is_numeric(b);
    // Used with zeros_break_ties for build metadata: "1" and "01" are equal in value, and the
    // shorter one then sorts first.
    if (a_number && b_number) {
        if (int order = compare_numbers(a, b))
            return order;
        if (zeros_break_ties && a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        return 0;
    }
    // A numeric identifier sorts below an alphanumeric one; two alphanumeric identifiers compare
    // byte by byte.
    if (a_number != b_number)
        return a_number ? -1 : 1;
    int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int compare_lists(std::vector<std::string> const& a, std::vector<std::string> const& b, bool zeros_break_ties)
{
    std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (int order = compare_identifier(a[i], b[i], zeros_break_ties))
            return order;
    }
    // When the shared prefix is equal, the shorter list is smaller: "alpha" is below "alpha.1",
    // and an empty list is below any other.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

int compare_numbers(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

} // namespace

std::variant<Version, std::string> read_version(std::string_view text) { return VersionReader(text).read(); }

std::variant<Version, std::string> read_version_after_v(std::string_view text)
{
    // Skips any number of leading 'v's: "vv1.2.3" reads "1.2.3". Text made only of 'v's, or empty
    // text, gives the empty-string error.
    std::size_t skip = text.find_first_not_of('v');
    return read_version(skip == std::string_view::npos ? std::string_view() : text.substr(skip));
}

std::string version_text(Version const& version)
{
    std::string text =
        std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' + std::to_string(version.patch);
    // The first identifier follows the lead character and the rest follow '.'; an empty list adds
    // nothing.
    auto append = [&text](char lead, std::vector<std::string> const& identifiers) {
        for (std::size_t i = 0; i < identifiers.size(); ++i)
            text += (i == 0 ? lead : '.') + identifiers[i];
    };
    append('-', version.pre_release);
    append('+', version.build_metadata);
    return text;
}

int compare_versions(Version const& a, Version const& b)
{
    if (int order = compare_numbers(a.major, b.major))
        return order;
    if (int order = compare_numbers(a.minor, b.minor))
        return order;
    if (int order = compare_numbers(a.patch, b.patch))
        return order;
    // A release is above its own pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? 1 : -1;
    // Pre-release identifiers cannot carry leading zeros, so ties by length are not needed here.
    if (int order = compare_lists(a.pre_release, b.pre_release, false))
        return order;
    return compare_lists(a.build_metadata, b.build_metadata, true);
}

} // namespace pemola::update
