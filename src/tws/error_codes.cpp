#include "tws/error_codes.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace pemola::tws {

namespace {

// Codes after which the request goes on: the farm status range (2174, a time-zone warning, comes
// with the request's own id), delayed data shown in place of live (10167), part of the data not
// subscribed (10090), a query note of the historical farm (165), and TWS losing (1100) or
// regaining (1102) its own link while the socket stays up.
bool is_notice(int code)
{
    return (code >= 2100 && code <= 2199) || code == 10167 || code == 10090 || code == 165 || code == 1100 ||
        code == 1102;
}

bool contains_ignoring_case(std::string_view text, std::string_view part)
{
    auto const it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

constexpr int historical_service_error = 162;
constexpr int data_lost = 1101;
constexpr int no_such_ticker = 300;
constexpr int no_such_historical_query = 366;

} // namespace

ErrorMeaning error_meaning(int code, std::string_view text)
{
    if (is_notice(code)) {
        return ErrorMeaning::Notice;
    }
    if (code == data_lost) {
        return ErrorMeaning::DataLost;
    }
    if (code == no_such_ticker || code == no_such_historical_query) {
        return ErrorMeaning::CancelEcho;
    }
    // A pacing violation comes with the same code and must stay an error.
    if (code == historical_service_error && contains_ignoring_case(text, "query returned no data")) {
        return ErrorMeaning::NoData;
    }
    return ErrorMeaning::RequestError;
}

std::string error_text(int code, std::string_view message) { return fmt::format("TWS error {}: {}", code, message); }

bool is_pacing_violation(std::string_view failure)
{
    return failure.starts_with(error_text(historical_service_error, "")) &&
        contains_ignoring_case(failure, "pacing violation");
}

} // namespace pemola::tws
