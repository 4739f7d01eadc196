/*
 * Paces historical-bars requests. bars joins identical requests already in flight, and lead either
 * returns a fresh stored answer or waits its turn in the contract's lane. Once it has the turn,
 * lead books a send time that keeps every window, sends the request and retries after pacing
 * violations. reserve_slot books the time under m_mutex, and note_answer stamps the request again
 * when its answer arrives, so the limits count from when TWS had surely seen it. m_mutex guards
 * m_recent, m_contracts and the windows and is released before every co_await.
 */
#include "market/history_queue.h"

#include "tws/client.h"
#include "tws/error_codes.h"
#include "tws/requests.h"

#include <fmt/format.h>

#include <algorithm>

namespace pemola::market {

namespace {

using TimePoint = runtime::Clock::TimePoint;

// The answer of a request that cannot reach TWS.
HistoryQueue::Answer not_connected() { return std::unexpected(std::string(tws::not_connected_text)); }

// One queue per instrument: by TWS's id when the contract carries one, else by what names it.
std::string contract_key(const tws::Contract& c)
{
    // A contract with con_id 0 is keyed by all its describing fields, so two requests share a lane
    // only when they name the instrument the same way.
    if (c.con_id != 0)
        return fmt::format("#{}", c.con_id);
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", c.symbol, c.sec_type, c.last_trade_date_or_contract_month,
        c.strike, c.right, c.multiplier, c.exchange, c.currency, c.local_symbol, c.trading_class);
}

} // namespace

// Zero counts leave the windows without a pacer. A zero gap lets forget_old drop each recent entry
// at the next lead, so no answer is reused.
HistoryLimits HistoryLimits::unpaced()
{
    HistoryLimits limits;
    limits.identical_gap = {};
    limits.per_contract = 0;
    limits.small_bars = 0;
    limits.violation_pause = {};
    return limits;
}

bool is_small_bar_size(std::string_view bar_size) { return bar_size.ends_with(" secs") || bar_size.ends_with(" sec"); }

HistoryQueue::Window::Window(std::size_t max_requests, runtime::Clock::Duration length)
{
    // A count of 0 means no limit at all.
    if (max_requests != 0)
        pacer.emplace(max_requests, length);
}

TimePoint HistoryQueue::Window::next_slot(TimePoint now) const
{
    if (!pacer)
        return now;
    // Taking the max with last keeps the booked times in order: once record has stored a time 3 s
    // ahead, no later caller gets an earlier one.
    return std::max(pacer->next_slot(now), last);
}

void HistoryQueue::Window::record(TimePoint at)
{
    if (!pacer)
        return;
    pacer->record(at);
    last = at;
}

HistoryQueue::HistoryQueue(Send send, runtime::Clock& clock, HistoryLimits limits, Connected connected)
    : m_send(std::move(send)),
      m_connected(std::move(connected)),
      m_clock(clock),
      m_limits(limits),
      m_small_bars(limits.small_bars, limits.small_bars_window)
{
}

asio::awaitable<HistoryQueue::Answer> HistoryQueue::bars(tws::HistoricalBarsRequest request)
{
    // The request id is encoded as 0, so identical requests give the same key whatever id they
    // would carry.
    std::string key = tws::encode_request_historical_bars(0, request);
    return m_flights.run(key, [this, request = std::move(request), key] { return lead(request, key); });
}

asio::awaitable<HistoryQueue::Answer> HistoryQueue::lead(tws::HistoricalBarsRequest request, std::string key)
{
    Lane* lane = nullptr;
    {
        std::lock_guard lock(m_mutex);
        forget_old(m_clock.now());
        // Only an entry with bars answers at once; an entry still in flight or one that failed
        // does not.
        if (auto recent = m_recent.find(key); recent != m_recent.end() && recent->second.bars)
            co_return *recent->second.bars;
        if (!m_connected())
            co_return not_connected();
        // The lane pointer stays valid after unlocking because lanes are never erased and
        // unique_ptr keeps their address.
        auto& slot = m_contracts[contract_key(request.contract)];
        if (!slot)
            slot = std::make_unique<Lane>(m_limits.per_contract, m_limits.per_contract_window);
        lane = slot.get();
    }
    // Holding the lane's turn through sending and retries keeps one contract's requests at TWS one
    // at a time.
    auto taking = lane->turn.lock();
    runtime::AsyncLock<> turn = co_await std::move(taking);
    for (int attempt = 0;; ++attempt) {
        TimePoint slot;
        {
            std::lock_guard lock(m_mutex);
            // The connection is checked again because it may have dropped while this request
            // waited for its turn.
            if (!m_connected())
                co_return not_connected();
            slot = reserve_slot(request, key, lane->window);
        }
        auto waiting = wait_while_connected(slot);
        if (!co_await std::move(waiting)) {
            Answer gone = not_connected();
            // The not-connected answer makes note_answer erase the reserved entry, so a later
            // identical request need not wait out the gap.
            note_answer(key, lane->window, gone);
            co_return gone;
        }
        auto sending = m_send(request);
        Answer answer = co_await std::move(sending);
        note_answer(key, lane->window, answer);
        // With violation_retries 3, a request is sent at most four times.
        if (!answer && tws::is_pacing_violation(answer.error()) && attempt < m_limits.violation_retries) {
            auto pausing = wait_while_connected(m_clock.now() + m_limits.violation_pause);
            if (!co_await std::move(pausing))
                co_return not_connected();
            continue;
        }
        co_return answer;
    }
}

asio::awaitable<bool> HistoryQueue::wait_while_connected(TimePoint until)
{
    for (TimePoint now = m_clock.now(); now < until; now = m_clock.now()) {
        if (!m_connected())
            co_return false;
        // Sleeps in steps of at most connection_check: a slot 1 s away takes about ten connection
        // checks.
        auto waiting = m_clock.sleep_until(std::min(until, now + connection_check));
        co_await std::move(waiting);
    }
    co_return m_connected();
}

TimePoint HistoryQueue::reserve_slot(
    const tws::HistoricalBarsRequest& request, const std::string& key, Window& contract)
{
    const TimePoint now = m_clock.now();
    TimePoint slot = now;
    if (auto recent = m_recent.find(key); recent != m_recent.end())
        slot = std::max(slot, recent->second.sent + m_limits.identical_gap);
    slot = std::max(slot, contract.next_slot(now));
    const bool small = is_small_bar_size(request.bar_size);
    if (small) {
        slot = std::max(slot, m_small_bars.next_slot(now));
        // Small-bar requests are counted across contracts from their booked time, not from their
        // answer.
        m_small_bars.record(slot);
    }
    // Storing the slot as the sent time keeps the identical gap in force, and the cached bars
    // empty, until the answer arrives.
    m_recent[key] = Recent { slot, std::nullopt };
    return slot;
}

void HistoryQueue::note_answer(const std::string& key, Window& contract, const Answer& answer)
{
    std::lock_guard lock(m_mutex);
    // The request reached TWS by the time its answer came: counting it from then keeps the limits
    // at TWS too, however long it waited in the wire client's outgoing queue.
    auto recent = m_recent.find(key);
    if (!answer && answer.error() == tws::not_connected_text) {
        if (recent != m_recent.end())
            m_recent.erase(recent);
        return; // it never reached TWS
    }
    const TimePoint now = m_clock.now();
    // The per-contract window counts this request from its answer time.
    contract.record(now);
    if (recent != m_recent.end())
        recent->second = Recent { now, answer ? std::optional(*answer) : std::nullopt };
}

void HistoryQueue::forget_old(TimePoint now)
{
    // Once an entry's gap has passed, lead no longer finds it, so an identical request goes to TWS
    // at once.
    std::erase_if(m_recent, [&](const auto& entry) { return entry.second.sent + m_limits.identical_gap <= now; });
}

} // namespace pemola::market
