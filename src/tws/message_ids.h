#pragma once
// Message ids of the TWS API socket protocol that this client sends or reads.

namespace pemola::tws {

// Client to server.
namespace outgoing {
inline constexpr int request_market_data = 1;
inline constexpr int cancel_market_data = 2;
inline constexpr int request_executions = 7;
inline constexpr int request_contract_data = 9;
inline constexpr int request_historical_data = 20;
inline constexpr int cancel_historical_data = 25;
inline constexpr int request_current_time = 49;
inline constexpr int start_api = 71;
inline constexpr int request_tick_by_tick = 97;
inline constexpr int cancel_tick_by_tick = 98;
} // namespace outgoing

// Server to client.
namespace incoming {
inline constexpr int tick_price = 1;
inline constexpr int tick_size = 2;
inline constexpr int error_message = 4;
inline constexpr int next_valid_id = 9;
inline constexpr int contract_data = 10;
inline constexpr int execution_data = 11;
inline constexpr int managed_accounts = 15;
inline constexpr int historical_data = 17;
inline constexpr int current_time = 49;
inline constexpr int contract_data_end = 52;
inline constexpr int execution_data_end = 55;
inline constexpr int commission_report = 59;
inline constexpr int tick_by_tick = 99;
} // namespace incoming

// Server versions at which fields appear or disappear in the messages read here.
namespace server_version {
inline constexpr int md_size_multiplier = 110;
inline constexpr int encode_msg_ascii7 = 153;
inline constexpr int fractional_size_support = 163;
inline constexpr int size_rules = 164;
inline constexpr int advanced_order_reject = 166;
inline constexpr int bond_issuer_id = 176;
inline constexpr int pending_price_revision = 178;
} // namespace server_version

// The range of server versions this client speaks, offered at the handshake.
inline constexpr int min_client_version = 157;
inline constexpr int max_client_version = 178;

} // namespace pemola::tws
