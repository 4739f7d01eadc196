#pragma once
// The messages from TWS that the client reads, one typed record each, and the decoder that turns a
// payload into one of them.
//
// Kept free of std::expected and Asio: the fuzzer builds the decoder with clang.

#include "tws/types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pemola::tws {

// A payload that breaks the protocol: too few fields, or text where a number belongs. The
// connection cannot be trusted after one.
struct MalformedMessage {
    int message_id = 0; // 0 when even the id could not be read
    std::string reason;
};

// A well-formed message the client has no use for (sizes, strings, commission reports, ...).
struct SkippedMessage {
    int message_id = 0;
};

struct TickPriceMessage {
    std::int64_t request_id = 0;
    PriceTick tick;
};

// A tick-by-tick "Last" or "AllLast" trade. Bid/ask and midpoint ticks are skipped.
struct TickByTickMessage {
    std::int64_t request_id = 0;
    TradeTick trade;
};

struct ErrorMessage {
    std::int64_t id = -1; // the request id, or -1 for the connection as a whole
    int code = 0;
    std::string text;
};

struct NextValidIdMessage {
    std::int64_t order_id = 0;
};

struct ManagedAccountsMessage {
    std::string accounts;
};

struct ContractDataMessage {
    std::int64_t request_id = 0;
    ContractDetails details;
};

struct ExecutionDataMessage {
    std::int64_t request_id = 0;
    Execution execution;
};

// The end of a contract-details or executions answer: the two are one message but for their id.
struct AnswerEndMessage {
    std::int64_t request_id = 0;
};

// TWS's clock, the answer to the current-time request.
struct CurrentTimeMessage {
    std::int64_t unix_s = 0;
};

// The whole answer of one historical-bars request.
struct HistoricalDataMessage {
    std::int64_t request_id = 0;
    std::vector<HistoricalBar> bars;
};

using Message = std::variant<MalformedMessage, SkippedMessage, TickPriceMessage, TickByTickMessage, ErrorMessage,
    NextValidIdMessage, ManagedAccountsMessage, ContractDataMessage, ExecutionDataMessage, AnswerEndMessage,
    HistoricalDataMessage, CurrentTimeMessage>;

// Decodes one payload (without its length prefix) as a server of `server_version` writes it.
// Never reads outside the payload; fields after the ones known for that version are ignored.
Message decode_message(std::string_view payload, int server_version);

// The server's answer to the handshake: its version and its connection time.
struct ServerHello {
    int server_version = 0;
    std::string connection_time;
};

std::variant<ServerHello, MalformedMessage> decode_server_hello(std::string_view payload);

} // namespace pemola::tws
