/*
 * Checks that clean_symbol trims Unicode white space, strips leading slashes and upper-cases with
 * full Unicode mappings before accepting at most ten characters from a small ASCII set. It refuses
 * anything else with an error that quotes the cleaned text. The tests also check that cleaning
 * does not depend on the process locale, and that symbol_kind matches fixed lists exactly.
 */
#include "market/symbols.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace pemola::market {
namespace {

TEST(CleanSymbol, AcceptsAndRefuses)
{
    struct Case {
        const char* name;
        std::string raw;
        std::string expected; // the symbol, or the whole error text
        bool accepted;
    };
    // Length is judged after upper-casing. Six sharp s become twelve S, so with the X the text is
    // thirteen characters long and is refused, although the raw input had only seven.
    const Case cases[] = {
        { "lower case with blanks", "  es  ", "ES", true },
        { "one leading slash", "/es", "ES", true },
        { "two leading slashes", "//es", "ES", true },
        { "trailing slash stays", "ES/", "ES/", true },
        { "dot", "brk.b", "BRK.B", true },
        { "nine characters with dash", "vold-nyse", "VOLD-NYSE", true },
        { "ten characters", "ABCDEFGHIJ", "ABCDEFGHIJ", true },
        { "tabs, line ends and no-break space", "\t\r\n\u00A0nq\u3000", "NQ", true },
        { "sharp s becomes two letters", "\u00DF", "SS", true },
        { "long s upper-cases to ASCII", "\u017Fpy", "SPY", true },
        { "ligature maps to two letters", "\uFB01x", "FIX", true },
        { "next line, line separator and medium mathematical space trimmed", "\u0085\u2028es\u205F", "ES", true },
        { "slashes after a trimmed blank", "\u2003//mes ", "MES", true },
        { "ten letters after the slashes", "//abcdefghij", "ABCDEFGHIJ", true },
        { "zero-width space is not white space", "\u200Bes", "\"\u200BES\" is not a symbol", false },
        { "Mongolian vowel separator is not white space", "es\u180E", "\"ES\u180E\" is not a symbol", false },
        { "eleven letters", "ABCDEFGHIJK", "\"ABCDEFGHIJK\" is not a symbol", false },
        { "inner blank", "ES 1", "\"ES 1\" is not a symbol", false },
        { "dollar", "$SPX", "\"$SPX\" is not a symbol", false },
        { "underscore", "ES_1", "\"ES_1\" is not a symbol", false },
        { "caret", "^VIX", "\"^VIX\" is not a symbol", false },
        { "empty", "", "\"\" is not a symbol", false },
        { "blanks only", "   ", "\"\" is not a symbol", false },
        { "slashes only", "///", "\"\" is not a symbol", false },
        { "blank after the slash stays", " / ES", "\" ES\" is not a symbol", false },
        { "message quotes the upper-cased text", "  /ab$", "\"AB$\" is not a symbol", false },
        { "other non-ASCII letter", "\u00E9s", "\"\u00C9S\" is not a symbol", false },
        // Lower-case characters outside the letter category have capitals too.
        { "circled letters quoted as capitals", "\u24D0\u24E9", "\"\u24B6\u24CF\" is not a symbol", false },
        { "small roman numerals quoted as capitals", "\u2170\u217F", "\"\u2160\u216F\" is not a symbol", false },
        { "each iota subscript becomes a capital iota", "\u0345\u0345x", "\"\u0399\u0399X\" is not a symbol", false },
        { "sharp s counted in bytes after mapping", "\u00DF\u00DF\u00DF\u00DF\u00DF\u00DFX",
            "\"SSSSSSSSSSSSX\" is not a symbol", false },
        { "invalid UTF-8 is refused, not crashed on", std::string("ES\xFF"), "\"ES\xEF\xBF\xBD\" is not a symbol",
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only leading white space is trimmed, and only then are the slashes stripped. So " / ES"
        // becomes "/ ES" and then " ES", which is refused. Invalid UTF-8 comes back in the error
        // text as a replacement character.
        auto result = clean_symbol(c.raw);
        // Asserting on has_value first keeps the dereference or error() below from reading the
        // wrong alternative of the result.
        ASSERT_EQ(result.has_value(), c.accepted);
        EXPECT_EQ(c.accepted ? *result : result.error(), c.expected);
    }
}

// g_utf8_strup maps 'i' to a dotted capital I in a Turkish locale; symbols must not depend on the
// user's language.
TEST(CleanSymbol, SameInATurkishLocale)
{
#ifdef TEST_LOCALE_DIR
    ::setenv("LOCPATH", TEST_LOCALE_DIR, 1); // glibc looks here first, at every setlocale call
#endif
    // The locale name is copied because the pointer setlocale returns may be overwritten by the
    // next setlocale call. "C" stands in if there is no name.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "tr_TR.UTF-8"))
        GTEST_SKIP() << "no Turkish locale on this machine";
    auto vix = clean_symbol("vix");
    auto dotted = clean_symbol("\u0131"); // dotless i upper-cases to I everywhere
    // The locale is restored before any assertion can end the test early, so later tests run under
    // the locale they started with.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(vix.has_value());
    EXPECT_EQ(*vix, "VIX");
    ASSERT_TRUE(dotted.has_value());
    EXPECT_EQ(*dotted, "I");
}

TEST(SymbolKind, FixedListsCompareExactly)
{
    struct Case {
        const char* symbol;
        SymbolKind kind;
    };
    // Lookups are exact strings with no trimming or case folding. "es" and "SPX " are Other,
    // "VOLD-NYSE" is an Index but "VOL-NYSE" is not, and the empty string is Other.
    const Case cases[] = {
        { "ES", SymbolKind::Future },
        { "es", SymbolKind::Other },
        { "M2K", SymbolKind::Future },
        { "DJIA", SymbolKind::Index },
        { "INDU", SymbolKind::Index },
        { "SPY", SymbolKind::Other },
        { "QQQ", SymbolKind::Other },
        { "VOLD-NYSE", SymbolKind::Index },
        { "VOL-NYSE", SymbolKind::Other },
        { "SPX ", SymbolKind::Other },
        { "", SymbolKind::Other },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(symbol_kind(c.symbol), c.kind);
    }
}

} // namespace
} // namespace pemola::market
