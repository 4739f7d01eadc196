#pragma once
// What an error message from TWS means for the requests it names.

#include <string>
#include <string_view>

namespace pemola::tws {

enum class ErrorMeaning {
    Notice,       // the request (or the connection) goes on: farm status, delayed-data notes, ...
    DataLost,     // 1101: TWS's link is back but every market-data and tick-by-tick stream is gone
    CancelEcho,   // 300, 366: TWS no longer knows a request; follows the client's own cancels
    NoData,       // 162 "query returned no data": an empty answer to a historical request
    RequestError, // any other code: the named request has failed
};

ErrorMeaning error_meaning(int code, std::string_view text);

// The text of a request that TWS failed: "TWS error {code}: {message}".
std::string error_text(int code, std::string_view message);

// Whether such a text is TWS's refusal of a historical request asked too fast (error 162, "pacing
// violation"), which is worth making again after a pause.
bool is_pacing_violation(std::string_view failure);

} // namespace pemola::tws
