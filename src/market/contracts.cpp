/*
 * Turns a caller's symbol into a TWS contract and keeps it in the connection's cache.
 * resolve_contract looks in the cache first, then builds a fixed contract (any stock on SMART, or
 * a listed index), searches the Dow family exchange by exchange, or else picks the nearest futures
 * contract after the roll date from TWS's contract details. Only successes are cached, so a failed
 * symbol is asked again on the next call. The cache lock is released while TWS is asked, so two
 * calls for one symbol can both ask, and the later one's write stays.
 */
#include "market/contracts.h"

#include "market/symbols.h"

#include <fmt/format.h>

#include <algorithm>

namespace pemola::market {

namespace {

// Every contract built here is in USD; any other field keeps tws::Contract's default.
tws::Contract make_contract(std::string_view symbol, std::string_view sec_type, std::string_view exchange)
{
    tws::Contract contract;
    contract.symbol = symbol;
    contract.sec_type = sec_type;
    contract.exchange = exchange;
    contract.currency = "USD";
    return contract;
}

// Exchange of each index that is built without asking TWS (the contract symbol in the third column
// when it differs from ours).
struct FixedIndex {
    std::string_view symbol;
    std::string_view exchange;
    std::string_view contract_symbol;
};
constexpr FixedIndex fixed_indices[] = {
    { "SPX", "CBOE", "SPX" },
    { "NDX", "CBOE", "NDX" },
    { "RUT", "CBOE", "RUT" },
    { "VIX", "CBOE", "VIX" },
    { "DJX", "SMART", "DJX" },
    { "AD-NYSE", "NYSE", "AD-NYSE" },
    { "TICK-NYSE", "NYSE", "TICK-NYSE" },
    { "VOLD-NYSE", "NYSE", "VOL-NYSE" },
};

// Futures roots and their exchanges.
struct FuturesRoot {
    std::string_view symbol;
    std::string_view exchange;
};
constexpr FuturesRoot futures_roots[] = {
    { "ES", "CME" },
    { "NQ", "CME" },
    { "MES", "CME" },
    { "MNQ", "CME" },
    { "RTY", "CME" },
    { "M2K", "CME" },
    { "YM", "CBOT" },
    { "MYM", "CBOT" },
    { "CL", "NYMEX" },
    { "GC", "COMEX" },
};

std::string_view expiry_key(const tws::Contract& contract)
{
    // Only the first eight characters are compared, the same length as the digits
    // roll_reference_date builds; a shorter value stays whole and compares as a prefix.
    return std::string_view(contract.last_trade_date_or_contract_month).substr(0, 8);
}

asio::awaitable<std::expected<tws::Contract, std::string>> find_dow_index(
    std::shared_ptr<Connection> connection, std::string symbol)
{
    // Exchanges are tried in dow_exchanges' order; the first non-empty answer ends the search and
    // its first entry is taken.
    for (std::string_view exchange : dow_exchanges) {
        auto asking = connection->wire->contract_details(dow_request(exchange));
        auto answer = co_await std::move(asking);
        // An error or an empty answer on one exchange only moves on to the next.
        if (answer && !answer->empty())
            co_return answer->front().contract;
    }
    // Reached when every exchange errored or answered empty; their own errors are not kept.
    co_return std::unexpected(fmt::format("IBKR has no Dow Jones index (INDU) for {}", symbol));
}

asio::awaitable<std::expected<tws::Contract, std::string>> find_front_future(
    std::shared_ptr<Connection> connection, std::string symbol, const runtime::WallClock* wall_clock)
{
    auto asking = connection->wire->contract_details(*futures_request(symbol));
    auto answer = co_await std::move(asking);
    // A TWS error ends the search; any answer, even an empty one, goes to choose_front_future.
    if (!answer)
        co_return std::unexpected(fmt::format("IBKR contract for {}: {}", symbol, answer.error()));
    co_return choose_front_future(symbol, *answer, roll_reference_date(wall_clock->now_s()));
}

} // namespace

bool is_dow_family(std::string_view symbol)
{
    // Each of the four names runs the same search but is cached under its own name.
    return symbol == "DJI" || symbol == "DOW" || symbol == "DJIA" || symbol == "INDU";
}

std::optional<tws::Contract> fixed_contract(std::string_view symbol)
{
    // A stock is built directly, an index only when it is in fixed_indices, and a future never, so
    // a future always goes on to a TWS request.
    switch (market::symbol_kind(symbol)) {
    case market::SymbolKind::Other:
        return make_contract(symbol, "STK", "SMART");
    case market::SymbolKind::Index:
        for (const FixedIndex& index : fixed_indices) {
            // The cache keys on our symbol: "VOLD-NYSE" is cached under that name but asks TWS for
            // "VOL-NYSE" on NYSE.
            if (index.symbol == symbol)
                return make_contract(index.contract_symbol, "IND", index.exchange);
        }
        return std::nullopt;
    case market::SymbolKind::Future:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<tws::Contract> futures_request(std::string_view symbol)
{
    // A root missing from futures_roots yields std::nullopt.
    for (const FuturesRoot& root : futures_roots) {
        if (root.symbol == symbol)
            return make_contract(symbol, "FUT", root.exchange);
    }
    return std::nullopt;
}

tws::Contract dow_request(std::string_view exchange) { return make_contract("INDU", "IND", exchange); }

std::string roll_reference_date(std::int64_t now_s)
{
    common::Date date = common::et_date(now_s) + future_roll_days;
    // Zero padding keeps string order equal to date order, which the expiry_key comparisons depend
    // on.
    return fmt::format("{:04}{:02}{:02}", date.year(), date.month(), date.day());
}

std::expected<tws::Contract, std::string> choose_front_future(
    std::string_view symbol, std::span<const tws::ContractDetails> answer, std::string_view reference_date)
{
    const tws::Contract* chosen = nullptr;
    for (const tws::ContractDetails& details : answer) {
        const tws::Contract& contract = details.contract;
        // An empty trading class is accepted; any other class than the symbol itself is skipped.
        if (!contract.trading_class.empty() && contract.trading_class != symbol)
            continue;
        std::string_view key = expiry_key(contract);
        // An expiry equal to the reference date is also skipped, so only strictly later contracts
        // count.
        if (key <= reference_date)
            continue;
        // Strictly smaller only: among equal keys the one TWS listed first stays.
        if (!chosen || key < expiry_key(*chosen))
            chosen = &contract;
    }
    // Covers an empty answer as well as one where every entry was filtered out.
    if (!chosen)
        return std::unexpected(fmt::format("IBKR has no open futures contract for {}", symbol));
    return *chosen;
}

asio::awaitable<std::expected<tws::Contract, std::string>> resolve_contract(
    std::shared_ptr<Connection> connection, std::string symbol, const runtime::WallClock* wall_clock)
{
    {
        // The lock is held only inside this block, never across a TWS request.
        auto cache = co_await connection->contracts.lock();
        if (auto found = cache->find(symbol); found != cache->end())
            co_return found->second;
    }

    std::expected<tws::Contract, std::string> resolved;
    if (auto fixed = fixed_contract(symbol)) {
        resolved = std::move(*fixed);
    } else if (is_dow_family(symbol)) {
        auto finding = find_dow_index(connection, symbol);
        resolved = co_await std::move(finding);
    } else {
        auto finding = find_front_future(connection, symbol, wall_clock);
        resolved = co_await std::move(finding);
    }
    // Failures leave the cache untouched.
    if (!resolved)
        co_return resolved;

    {
        auto cache = co_await connection->contracts.lock();
        (*cache)[symbol] = *resolved;
    }
    co_return resolved;
}

} // namespace pemola::market
