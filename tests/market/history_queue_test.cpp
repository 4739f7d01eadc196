// The history queue on a manual clock: identical requests joined or answered again, TWS's three
// pacing limits, and pacing violations made again after the pause.

#include "market/history_queue.h"

#include "runtime/runtime.h"
#include "support/waiting.h"
#include "tws/client.h"
#include "tws/error_codes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace pemola::market {
namespace {

using namespace std::chrono_literals;
using Answer = HistoryQueue::Answer;
using pemola::testing::eventually;

constexpr const char* violation =
    "TWS error 162: Historical Market Data Service error message:Historical data request pacing violation";

tws::HistoricalBarsRequest request(std::string symbol, int days, std::string bar_size = "5 mins")
{
    tws::HistoricalBarsRequest r;
    r.contract.symbol = std::move(symbol);
    r.contract.sec_type = "STK";
    r.contract.exchange = "SMART";
    r.duration = { days, tws::DurationUnit::Days };
    r.bar_size = std::move(bar_size);
    return r;
}

std::vector<tws::HistoricalBar> bars_named(std::string time) { return { tws::HistoricalBar { std::move(time) } }; }

// The name bars_named gave an answer's bars, or the failure text.
std::string name_of(const Answer& answer) { return answer ? answer->front().time : answer.error(); }

class HistoryQueueTest : public ::testing::Test {
protected:
    struct Sent {
        std::string symbol;
        int days;
        runtime::Clock::Duration at; // since the test's start
    };

    // Starts a request on the workers; its answer comes through the future.
    std::future<Answer> ask(tws::HistoricalBarsRequest r)
    {
        auto promise = std::make_shared<std::promise<Answer>>();
        std::future<Answer> answer = promise->get_future();
        runtime::spawn("ask",
            [](HistoryQueue& queue, tws::HistoricalBarsRequest r,
                std::shared_ptr<std::promise<Answer>> done) -> asio::awaitable<void> {
                auto asking = queue.bars(std::move(r));
                done->set_value(co_await std::move(asking));
            }(queue, std::move(r), promise));
        return answer;
    }
    Answer ask_now(tws::HistoricalBarsRequest r) { return ask(std::move(r)).get(); }

    std::vector<Sent> sent() const
    {
        std::lock_guard lock(mutex);
        return m_sent;
    }
    std::size_t sent_count() const { return sent().size(); }

    // TWS's answer to the n-th request sent (0-based); bars named after the request by default.
    std::function<Answer(const tws::HistoricalBarsRequest&, std::size_t)> answer =
        [](const tws::HistoricalBarsRequest& r, std::size_t) { return bars_named(r.contract.symbol); };
    // How long TWS takes to answer.
    runtime::Clock::Duration answer_delay {};
    std::atomic<bool> connected { true };

    runtime::ManualClock clock;
    const runtime::Clock::TimePoint start = clock.now();
    mutable std::mutex mutex;
    std::vector<Sent> m_sent;
    HistoryQueue queue { [this](tws::HistoricalBarsRequest r) -> asio::awaitable<Answer> {
                            std::size_t index;
                            if (!connected)
                                co_return std::unexpected(std::string(tws::not_connected_text));
                            {
                                std::lock_guard lock(mutex);
                                index = m_sent.size();
                                m_sent.push_back({ r.contract.symbol, r.duration.count, clock.now() - start });
                            }
                            if (answer_delay > runtime::Clock::Duration {}) {
                                auto answering = clock.sleep_for(answer_delay);
                                co_await std::move(answering);
                            }
                            co_return answer(r, index);
                        },
        clock, HistoryLimits {}, [this] { return connected.load(); } };
};

TEST_F(HistoryQueueTest, IdenticalRequestsInFlightMakeOneRequest)
{
    answer_delay = 1s;
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 4; ++i)
        answers.push_back(ask(request("SPY", 15)));
    ASSERT_TRUE(eventually([&] { return queue.joined() == 3 && clock.sleepers() == 1; }));
    clock.advance(1s);
    for (auto& answer : answers)
        EXPECT_EQ(name_of(answer.get()), "SPY");
    EXPECT_EQ(sent_count(), 1u);
}

TEST_F(HistoryQueueTest, AnIdenticalRequestWithinFifteenSecondsGetsTheSameAnswer)
{
    int version = 0;
    answer = [&](const tws::HistoricalBarsRequest&, std::size_t) { return bars_named(std::to_string(++version)); };
    EXPECT_EQ(name_of(ask_now(request("SPY", 1))), "1");
    clock.advance(14s);
    EXPECT_EQ(name_of(ask_now(request("SPY", 1))), "1");
    EXPECT_EQ(sent_count(), 1u);
    clock.advance(1s);
    EXPECT_EQ(name_of(ask_now(request("SPY", 1))), "2");
    EXPECT_EQ(sent_count(), 2u);
}

TEST_F(HistoryQueueTest, AnIdenticalRequestAfterAFailureWaitsFifteenSeconds)
{
    answer = [](const tws::HistoricalBarsRequest& r, std::size_t n) -> Answer {
        if (n == 0)
            return std::unexpected(std::string("TWS error 162: API historical data query cancelled: 1"));
        return bars_named(r.contract.symbol);
    };
    EXPECT_FALSE(ask_now(request("SPY", 1)).has_value());
    clock.advance(5s);
    auto second = ask(request("SPY", 1));
    ASSERT_TRUE(clock.wait_for_sleepers(1, pemola::testing::patience));
    clock.advance(9999ms);
    // Woken to look at the connection, it goes back to sleep for the last millisecond.
    EXPECT_TRUE(clock.wait_for_sleepers(1, pemola::testing::patience));
    EXPECT_EQ(sent_count(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(name_of(second.get()), "SPY");
    EXPECT_EQ(sent().back().at, 15s);
}

TEST_F(HistoryQueueTest, LimitsHoldRequestsBackUntilTheirWindowAllows)
{
    struct Case {
        const char* name;
        std::vector<tws::HistoricalBarsRequest> first; // sent at once
        tws::HistoricalBarsRequest next;
        runtime::Clock::Duration held; // how long `next` waits
    };
    std::vector<tws::HistoricalBarsRequest> five_spy, sixty_small;
    for (int days = 1; days <= 5; ++days)
        five_spy.push_back(request("SPY", days));
    for (int i = 0; i < 60; ++i)
        sixty_small.push_back(request("S" + std::to_string(i), 1, "15 secs"));
    const Case cases[] = {
        { "a sixth request for one contract within 2 s", five_spy, request("SPY", 6), 2s },
        { "another contract is not held by the first one's five", five_spy, request("QQQ", 1), 0s },
        { "a 61st request for bars of 30 s or less within 10 minutes", sixty_small, request("S60", 1, "30 secs"),
            10min },
        { "minute bars are not counted with the small bars", sixty_small, request("S60", 1, "1 min"), 0s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(1h); // every window of the case before has passed
        const auto case_start = clock.now() - start;
        const std::size_t before = sent_count();
        for (const auto& r : c.first)
            ASSERT_TRUE(ask_now(r).has_value());
        auto next = ask(c.next);
        if (c.held > 0s) {
            ASSERT_TRUE(clock.wait_for_sleepers(1, pemola::testing::patience));
            clock.advance(c.held - 1ms);
            EXPECT_TRUE(clock.wait_for_sleepers(1, pemola::testing::patience));
            EXPECT_EQ(sent_count(), before + c.first.size());
            clock.advance(1ms);
        }
        EXPECT_TRUE(next.get().has_value());
        ASSERT_EQ(sent_count(), before + c.first.size() + 1);
        EXPECT_EQ(sent().back().at, case_start + c.held);
    }
}

// A request held back by the window of small bars counts in that window from when it goes, not
// from when it was asked: otherwise a second set held back together would all go at once with the
// first and break the limit at TWS.
TEST_F(HistoryQueueTest, SmallBarRequestsHeldBackCountFromWhenTheyGo)
{
    const auto case_start = clock.now() - start;
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(ask_now(request("S" + std::to_string(i), 1, "15 secs")).has_value());
    std::vector<std::future<Answer>> held;
    for (int i = 60; i < 121; ++i)
        held.push_back(ask(request("S" + std::to_string(i), 1, "15 secs")));
    ASSERT_TRUE(clock.wait_for_sleepers(61, pemola::testing::patience));

    clock.advance(10min);
    // Sixty go as the first window ends; the 121st waits for the window after.
    EXPECT_TRUE(eventually([&] { return sent_count() == 120; }));
    EXPECT_TRUE(clock.wait_for_sleepers(1, pemola::testing::patience));
    EXPECT_EQ(sent_count(), 120u);

    clock.advance(10min);
    for (auto& answer : held)
        EXPECT_TRUE(answer.get().has_value());
    ASSERT_EQ(sent_count(), 121u);
    EXPECT_EQ(sent().back().at, case_start + 20min);
}

TEST_F(HistoryQueueTest, WhileDisconnectedARequestFailsAtOnceAndHoldsNothingBack)
{
    for (int days = 1; days <= 5; ++days)
        ASSERT_TRUE(ask_now(request("SPY", days)).has_value());
    // The contract's five turns of these 2 s are taken, and a sixth waits for its turn when the
    // connection drops.
    auto waiting = ask(request("SPY", 7));
    ASSERT_TRUE(clock.wait_for_sleepers(1, pemola::testing::patience));
    connected = false;

    // Made while it is down: no wait for a turn.
    auto during = ask(request("SPY", 8));
    ASSERT_EQ(during.wait_for(pemola::testing::patience), std::future_status::ready);
    EXPECT_EQ(name_of(during.get()), tws::not_connected_text);
    // The one waiting for its turn learns of the loss at its next look, not when its turn comes.
    clock.advance(HistoryQueue::connection_check);
    ASSERT_EQ(waiting.wait_for(pemola::testing::patience), std::future_status::ready);
    EXPECT_EQ(name_of(waiting.get()), tws::not_connected_text);
    clock.advance(2s - HistoryQueue::connection_check);

    // Back: neither failure holds the same requests back, as a request TWS refused would.
    connected = true;
    for (int days : { 8, 7 }) {
        auto again = ask(request("SPY", days));
        ASSERT_EQ(again.wait_for(pemola::testing::patience), std::future_status::ready) << days << " days held back";
        EXPECT_EQ(name_of(again.get()), "SPY");
    }
    EXPECT_EQ(sent().back().at, 2s);
}

TEST_F(HistoryQueueTest, APacingViolationIsMadeAgainAfterThePause)
{
    struct Case {
        const char* name;
        std::size_t violations; // answered before the bars
        bool answered;
    };
    const Case cases[] = {
        { "one violation, then the bars", 1, true },
        { "three violations, then the bars", 3, true },
        { "still refused after three retries: the violation is the answer", 4, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(1h);
        const std::size_t before = sent_count();
        answer = [&](const tws::HistoricalBarsRequest& r, std::size_t n) -> Answer {
            if (n - before < c.violations)
                return std::unexpected(std::string(violation));
            return bars_named(r.contract.symbol);
        };
        auto asked = ask(request("SPY", 1));
        for (std::size_t retry = 1; retry <= std::min<std::size_t>(c.violations, 3); ++retry) {
            ASSERT_TRUE(eventually([&] { return sent_count() == before + retry && clock.sleepers() == 1; }));
            clock.advance(15s);
        }
        Answer got = asked.get();
        EXPECT_EQ(name_of(got), c.answered ? "SPY" : violation);
        EXPECT_EQ(sent_count(), before + std::min<std::size_t>(c.violations + 1, 4));
    }
}

TEST(PacingViolation, OnlyError162WithThatWording)
{
    EXPECT_TRUE(tws::is_pacing_violation(violation));
    EXPECT_FALSE(tws::is_pacing_violation("TWS error 162: HMDS query returned no data: SPY@SMART Trades"));
    EXPECT_FALSE(
        tws::is_pacing_violation("TWS error 420: Invalid Real-time Query:Historical data request pacing violation"));
}

} // namespace
} // namespace pemola::market
