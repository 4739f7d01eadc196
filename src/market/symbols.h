#pragma once
// What a symbol from the UI is, for the whole back end: its canonical text (the key of feeds,
// contracts, cache files and ticks) and its kind.

#include <expected>
#include <string>
#include <string_view>

namespace pemola::market {

enum class SymbolKind {
    Index,  // cash index or NYSE internals series: no trades of its own
    Future, // futures root; the front contract is picked at resolution time
    Other,  // a US stock or fund
};

// Trims Unicode white space, drops every leading '/', upper-cases (full Unicode mapping, the same in
// every locale) and accepts 1 to 10 characters of A-Z, 0-9, '-', '.', '/'. The failure text quotes
// the upper-cased text: "\"AB$\" is not a symbol".
std::expected<std::string, std::string> clean_symbol(std::string_view raw);

// Exact, byte-for-byte lookup in the fixed index and futures lists.
SymbolKind symbol_kind(std::string_view symbol);

} // namespace pemola::market
