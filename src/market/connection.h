#pragma once
// The one connection to TWS that the whole application shares: the wire client and the contracts
// resolved on it.
//
// A Connection is made by the broker's connection attempt and held through a std::shared_ptr, never
// copied: every feed, history, levels and fills request goes through the same instance. It closes
// when its last holder lets go, and its contract cache goes with it, so a new connection resolves
// every symbol again.

#include "market/history_queue.h"
#include "runtime/async_mutex.h"
#include "runtime/clock.h"
#include "tws/client.h"
#include "tws/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace pemola::market {

// Resolved contracts by the symbol exactly as the caller passed it.
using ContractCache = std::unordered_map<std::string, tws::Contract>;

// How the connection's historical requests are paced: TWS's limits on the real clock, unless a test
// says otherwise.
struct HistoryPacing {
    runtime::Clock* clock = &runtime::steady_clock();
    HistoryLimits limits;
};

class Connection {
public:
    explicit Connection(std::shared_ptr<tws::Client> wire, HistoryPacing pacing = {})
        : wire(std::move(wire)),
          history([client = this->wire.get()](
                      tws::HistoricalBarsRequest request) { return client->historical_bars(std::move(request)); },
              *pacing.clock, pacing.limits, [client = this->wire.get()] { return client->is_connected(); })
    {
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Whether the connection to TWS is up; never waits.
    bool is_connected() const { return wire->is_connected(); }
    // How many times the connection was lost (and, while it is held, made again) so far.
    std::uint64_t connections_lost() const { return wire->connections_lost(); }
    // Both at one instant.
    tws::Link link() const { return wire->link(); }

    // The wire client: requests and subscriptions.
    const std::shared_ptr<tws::Client> wire;
    // Every historical request goes through it.
    HistoryQueue history;
    // Filled by resolve_contract (contracts.h); locked only for a lookup or an insertion.
    runtime::AsyncMutex<ContractCache> contracts;
};

} // namespace pemola::market
