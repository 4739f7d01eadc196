#pragma once
// The requests the client sends, each as one ready frame. Pure functions of their arguments.

#include "tws/types.h"

#include <cstdint>
#include <string>

namespace pemola::tws {

// "API\0" (unframed), then the framed range of client versions, "v157..178".
std::string encode_handshake();
std::string encode_start_api(int client_id);

std::string encode_request_market_data(std::int64_t request_id, Contract const& contract);
std::string encode_cancel_market_data(std::int64_t request_id);
std::string encode_request_trades(std::int64_t request_id, Contract const& contract);
std::string encode_cancel_trades(std::int64_t request_id);
std::string encode_request_contract_details(std::int64_t request_id, Contract const& contract, int server_version);
std::string encode_request_historical_bars(std::int64_t request_id, HistoricalBarsRequest const& request);
std::string encode_cancel_historical_bars(std::int64_t request_id);
// Today's executions of every client of the account: an empty filter.
std::string encode_request_executions(std::int64_t request_id);
// TWS's clock: the cheapest question that proves TWS still answers.
std::string encode_request_current_time();

// An end time as TWS reads it in UTC: "YYYYMMDD-HH:MM:SS".
std::string format_end_time(std::int64_t unix_s);
// "1800 S", "3 D", "1 Y", ...
std::string format_duration(Duration duration);

} // namespace pemola::tws
