#pragma once
// Historical-bars requests paced as TWS requires, one queue per contract.
//
// TWS answers a client that asks too fast with a pacing violation instead of bars: an identical
// request within 15 s of the last one, 6 or more requests for one contract within 2 s, or more
// than 60 requests for bars of 30 seconds or less within 10 minutes. Every historical request of
// the application goes through this queue, which
// - joins a request to an identical one already in flight (four charts of one symbol make one
//   fetch), and answers an identical request sent less than 15 s ago with that request's bars;
// - sends one contract's requests one at a time, and holds a request back until the limits allow
//   it, counting each earlier request from its answer (so the wire client's own outgoing queue
//   cannot bunch requests up at TWS), with its time-out at TWS starting only once it is sent;
// - makes a request again after a pause when TWS still reports a pacing violation.

#include "runtime/async_mutex.h"
#include "runtime/clock.h"
#include "runtime/joined_calls.h"
#include "tws/pacer.h"
#include "tws/types.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pemola::market {

struct HistoryLimits {
    using Duration = runtime::Clock::Duration;

    Duration identical_gap = std::chrono::seconds(15);
    // TWS refuses the sixth request for one contract within the window, not the seventh.
    std::size_t per_contract = 5;
    Duration per_contract_window = std::chrono::seconds(2);
    // Across all contracts, for bars of 30 seconds or less.
    std::size_t small_bars = 60;
    Duration small_bars_window = std::chrono::minutes(10);
    // After a pacing violation the request waits this long and is made again, at most this often.
    Duration violation_pause = std::chrono::seconds(15);
    int violation_retries = 3;

    // No holding back and no reuse of answers; violations are still retried. For tests of what
    // the requests are, not of when they go.
    static HistoryLimits unpaced();
};

// Whether TWS counts a request of this bar size among the small-bar requests ("1 secs" to "30 secs").
bool is_small_bar_size(std::string_view bar_size);

class HistoryQueue {
public:
    using Answer = std::expected<std::vector<tws::HistoricalBar>, std::string>;
    using Send = std::function<asio::awaitable<Answer>(tws::HistoricalBarsRequest)>;
    using Connected = std::function<bool()>;
    static constexpr runtime::Clock::Duration connection_check = std::chrono::milliseconds(100);

    // While `connected` says no, a request fails at once instead of waiting for its turn, and
    // takes no turn from the requests made once the connection is back; a request waiting for its
    // turn, or for the pause after a pacing violation, fails within `connection_check` of the loss.
    HistoryQueue(
        Send send, runtime::Clock& clock, HistoryLimits limits, Connected connected = [] { return true; });
    HistoryQueue(const HistoryQueue&) = delete;
    HistoryQueue& operator=(const HistoryQueue&) = delete;

    // The bars of the request, oldest first, or the failure text of the request.
    asio::awaitable<Answer> bars(tws::HistoricalBarsRequest request);

    // Requests now waiting for an identical one in flight. For tests.
    std::size_t joined() const { return m_flights.joined(); }

private:
    // A sliding-window limit whose send times are handed out in order.
    struct Window {
        Window(std::size_t max_requests, runtime::Clock::Duration length);
        runtime::Clock::TimePoint next_slot(runtime::Clock::TimePoint now) const;
        void record(runtime::Clock::TimePoint at);

        std::optional<tws::Pacer> pacer; // none: no limit
        runtime::Clock::TimePoint last {};
    };
    struct Recent {
        runtime::Clock::TimePoint sent;                      // its answer's arrival, once it has one
        std::optional<std::vector<tws::HistoricalBar>> bars; // when it succeeded
    };
    // One contract's requests go to TWS one at a time, so each is counted in the contract's window
    // from its answer on, which is no earlier than TWS saw it.
    struct Lane {
        Lane(std::size_t max_requests, runtime::Clock::Duration length) : window(max_requests, length) { }
        runtime::AsyncMutex<> turn;
        Window window; // under m_mutex
    };

    // The request at TWS, or the answer of an identical one sent less than the identical gap ago.
    asio::awaitable<Answer> lead(tws::HistoricalBarsRequest request, std::string key);
    // The earliest send time that keeps every limit; notes the request as sent then for the limits
    // across contracts.
    runtime::Clock::TimePoint reserve_slot(
        const tws::HistoricalBarsRequest& request, const std::string& key, Window& contract);
    void note_answer(const std::string& key, Window& contract, const Answer& answer);
    void forget_old(runtime::Clock::TimePoint now);
    // Sleeps until `until`; false, as soon as it is seen, when the connection is gone (looked at
    // every `connection_check`), so no request waits out a turn that will never come.
    asio::awaitable<bool> wait_while_connected(runtime::Clock::TimePoint until);

    Send m_send;
    Connected m_connected;
    runtime::Clock& m_clock;
    HistoryLimits m_limits;

    runtime::JoinedCalls<Answer> m_flights;
    std::mutex m_mutex; // never held across a wait
    std::unordered_map<std::string, Recent> m_recent;
    std::unordered_map<std::string, std::unique_ptr<Lane>> m_contracts;
    Window m_small_bars;
};

} // namespace pemola::market
