#pragma once
// US Eastern trading hours per kind of symbol. No holiday calendar: every weekday trades.

#include "history/new_york_time.h"
#include "history/timeframe.h"
#include "market/symbols.h"

#include <cstdint>
#include <string_view>

namespace pemola::history {

// Index: 9:30 to 15:59 Monday to Friday. Future: Sunday from 18:00 to Friday 16:59, closed daily
// 17:00 to 17:59. Other (stocks): 4:00 to 19:59 Monday to Friday.
bool in_session(std::string_view symbol, std::int64_t time_s);
bool in_session(market::SymbolKind kind, std::int64_t time_s);

// Whether the simulated builders use the second or minute starting at time_s: in session, and either all
// hours are asked for, or the symbol is a future (whose whole trading day counts), or the minute is
// within the regular session 9:30 to 15:59.
bool keeps_sample(market::SymbolKind kind, std::int64_t time_s, Hours hours);
// The same for an instant whose New York time is already known.
bool keeps_sample(market::SymbolKind kind, const NewYorkTime& time, Hours hours);

} // namespace pemola::history
