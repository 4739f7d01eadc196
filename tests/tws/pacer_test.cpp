#include "tws/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pemola::tws {
namespace {

using Clock = Pacer::Clock;
using std::chrono::milliseconds;

// The most send times found in any half-open window of `window` length.
std::size_t busiest_window(std::vector<Clock::time_point> const& times, Clock::duration window)
{
    std::size_t most = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        auto const end = std::lower_bound(times.begin(), times.end(), times[i] + window);
        most = std::max<std::size_t>(most, static_cast<std::size_t>(end - (times.begin() + i)));
    }
    return most;
}

// Sends every message at the first slot the pacer gives, with `wanted` the moments they are asked
// for; returns the moments they went.
std::vector<Clock::time_point> send_all(Pacer& pacer, std::vector<Clock::time_point> const& wanted)
{
    std::vector<Clock::time_point> sent;
    for (auto const at : wanted) {
        auto const slot = pacer.next_slot(std::max(at, sent.empty() ? at : sent.back()));
        pacer.record(slot);
        sent.push_back(slot);
    }
    return sent;
}

TEST(Pacer, NeverMoreThanTheLimitInAnyWindow)
{
    auto const start = Clock::time_point {} + std::chrono::hours(1);
    struct Case {
        std::string name;
        std::vector<Clock::time_point> wanted;
    };
    std::vector<Case> cases;
    cases.push_back({ "burst of 200 at once", std::vector<Clock::time_point>(200, start) });
    {
        Case c { "steady 100 a second", {} };
        for (int i = 0; i < 300; ++i) {
            c.wanted.push_back(start + milliseconds(10 * i));
        }
        cases.push_back(c);
    }
    {
        Case c { "bursts of 40 every 500 ms", {} };
        for (int burst = 0; burst < 6; ++burst) {
            for (int i = 0; i < 40; ++i) {
                c.wanted.push_back(start + milliseconds(500 * burst));
            }
        }
        cases.push_back(c);
    }
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Pacer pacer(45, std::chrono::seconds(1));
        auto const sent = send_all(pacer, c.wanted);
        EXPECT_LE(busiest_window(sent, std::chrono::seconds(1)), 45u);
        // Never later than needed: each message either goes when asked or waits on the one 45 back.
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i] > c.wanted[i] && i >= 45) {
                EXPECT_TRUE(sent[i] == sent[i - 45] + std::chrono::seconds(1) || sent[i] == sent[i - 1]);
            }
        }
    }
}

TEST(Pacer, LetsTheFirstMessagesGoAtOnce)
{
    auto const start = Clock::time_point {} + std::chrono::hours(1);
    Pacer pacer(45, std::chrono::seconds(1));
    for (int i = 0; i < 45; ++i) {
        ASSERT_EQ(pacer.next_slot(start), start);
        pacer.record(start);
    }
    EXPECT_EQ(pacer.next_slot(start), start + std::chrono::seconds(1));
    EXPECT_EQ(pacer.next_slot(start + std::chrono::seconds(2)), start + std::chrono::seconds(2));
}

} // namespace
} // namespace pemola::tws
