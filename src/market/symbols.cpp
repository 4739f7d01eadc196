#include "market/symbols.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace pemola::market {

namespace {

constexpr std::size_t max_symbol_length = 10;

constexpr std::array<std::string_view, 12> index_symbols { "SPX", "NDX", "RUT", "VIX", "DJX", "DJI", "DOW", "DJIA",
    "INDU", "AD-NYSE", "TICK-NYSE", "VOLD-NYSE" };
constexpr std::array<std::string_view, 10> future_symbols { "ES", "NQ", "YM", "CL", "GC", "MES", "MNQ", "MYM", "RTY",
    "M2K" };

// Code points with the Unicode White_Space property.
bool is_white_space(gunichar c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// A code point at p, or a negative value for bytes that are not valid UTF-8 there.
gunichar char_at(const char* p, const char* end) { return g_utf8_get_char_validated(p, static_cast<gssize>(end - p)); }

bool white_space_at(const char* p, const char* end)
{
    gunichar c = char_at(p, end);
    return c < 0x110000 && is_white_space(c);
}

std::string_view trim_white_space(std::string_view text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && white_space_at(begin, end))
        begin = g_utf8_next_char(begin);
    while (begin < end) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (last == nullptr || !white_space_at(last, end))
            break;
        end = last;
    }
    return { begin, static_cast<std::size_t>(end - begin) };
}

struct GFreeDeleter {
    void operator()(char* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

// Lower-case characters outside the letter category, whose capitals GLib leaves out (it maps
// letters only): the small roman numerals and the circled small letters.
// first, last, distance to the capital
struct ExtraCapitals {
    gunichar first;
    gunichar last;
    gunichar offset;
};
constexpr ExtraCapitals extra_capitals[] = {
    { 0x2170, 0x217F, 0x10 }, // SMALL ROMAN NUMERAL ONE .. ONE THOUSAND
    { 0x24D0, 0x24E9, 0x1A }, // CIRCLED LATIN SMALL LETTER A .. Z
};

void append_code_point(std::string& out, gunichar c)
{
    char bytes[6];
    out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
}

// The full upper case of one code point (one or more code points).
void append_upper(std::string& out, gunichar c)
{
    for (const ExtraCapitals& range : extra_capitals) {
        if (c >= range.first && c <= range.last) {
            append_code_point(out, c - range.offset);
            return;
        }
    }
    char bytes[6];
    const gint length = g_unichar_to_utf8(c, bytes);
    GString upper(g_utf8_strup(bytes, length));
    out += upper.get();
}

// Full Unicode upper case, one code point at a time. g_utf8_strup follows the process locale for
// 'i' (Turkish, Azeri) and for dots after 'i' (Lithuanian), which would make a symbol such as "vix"
// depend on the user's language, and it reorders runs of iota subscripts; ASCII is therefore mapped
// here and GLib only ever sees one other character, which has no context and no locale rule.
std::string to_upper(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t run_end = i;
        while (run_end < text.size() && static_cast<unsigned char>(text[run_end]) >= 0x80)
            ++run_end;
        std::string_view run = text.substr(i, run_end - i);
        // Bytes that are not UTF-8 become U+FFFD first, so GLib only ever sees valid text; the
        // symbol is refused anyway.
        GString valid;
        if (!g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr)) {
            valid.reset(g_utf8_make_valid(run.data(), static_cast<gssize>(run.size())));
            run = valid.get();
        }
        for (const char* p = run.data(); p < run.data() + run.size(); p = g_utf8_next_char(p))
            append_upper(out, g_utf8_get_char(p));
        i = run_end;
    }
    return out;
}

bool is_symbol_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/';
}

} // namespace

std::expected<std::string, std::string> clean_symbol(std::string_view raw)
{
    std::string_view text = trim_white_space(raw);
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    std::string upper = to_upper(text);
    bool accepted =
        !upper.empty() && upper.size() <= max_symbol_length && std::ranges::all_of(upper, is_symbol_character);
    if (!accepted)
        return std::unexpected("\"" + upper + "\" is not a symbol");
    return upper;
}

SymbolKind symbol_kind(std::string_view symbol)
{
    if (std::ranges::find(index_symbols, symbol) != index_symbols.end())
        return SymbolKind::Index;
    if (std::ranges::find(future_symbols, symbol) != future_symbols.end())
        return SymbolKind::Future;
    return SymbolKind::Other;
}

} // namespace pemola::market
