#include "market/sim_price.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace pemola::market {
namespace {

std::uint64_t bits_of(double value) { return std::bit_cast<std::uint64_t>(value); }

// The table printed by data/sim_price_reference.mjs, an independent JavaScript reading of the
// formula; every price must match it bit for bit.
TEST(SimPrice, MatchesTheJavaScriptReferenceBitForBit)
{
    std::ifstream golden(SIM_PRICE_GOLDEN_FILE);
    ASSERT_TRUE(golden) << SIM_PRICE_GOLDEN_FILE;
    std::string line;
    int prices = 0;
    while (std::getline(golden, line)) {
        SCOPED_TRACE(line);
        std::istringstream fields(line);
        std::string kind, symbol;
        fields >> kind >> symbol;
        if (kind == "seed") {
            std::string hex;
            fields >> hex;
            EXPECT_EQ(sim_seed(symbol), std::stoull(hex, nullptr, 16));
        } else if (kind == "base") {
            std::string hex;
            fields >> hex;
            EXPECT_EQ(bits_of(sim_base_price(symbol)), std::stoull(hex, nullptr, 16));
        } else if (kind == "price") {
            std::int64_t t = 0;
            std::string hex;
            fields >> t >> hex;
            EXPECT_EQ(bits_of(sim_price(symbol, t)), std::stoull(hex, nullptr, 16));
            EXPECT_EQ(bits_of(SimPriceCurve(symbol).at(t)), std::stoull(hex, nullptr, 16));
            ++prices;
        } else {
            ADD_FAILURE() << "unknown line kind";
        }
    }
    EXPECT_GT(prices, 400);
}

TEST(SimPrice, SeedsAndBasePricesOfKnownSymbols)
{
    struct Case {
        const char* symbol;
        std::uint64_t seed;
        double base;
    };
    const Case cases[] = {
        { "ES", 0x432E3C50B372AB28ULL, 7725 },
        { "MES", 0x432E3C50B372AB28ULL, 7725 },
        { "SPY", 0x432E3C50B372AB28ULL, 768 },
        { "SPX", 0x432E3C50B372AB28ULL, 7700 },
        { "NQ", 0x295A8350A4DD39E3ULL, 26900 },
        { "DJIA", 0xF744A4508907FF3CULL, 46500 },
        { "DJI", 0xF744A4508907FF3CULL, 46500 },
        { "AAPL", 0xC41C6BAEFDA9BDF9ULL, 75 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(sim_seed(c.symbol), c.seed);
        EXPECT_EQ(sim_base_price(c.symbol), c.base);
    }
    EXPECT_EQ(sim_base_price("TSLA"), 243);
    EXPECT_EQ(sim_base_price("VIX"), 15.5);
    EXPECT_EQ(sim_base_price("es"), sim_seed("es") % 400 + 50) << "no case folding";
}

// A curve keeps the cell each term last fell in. However it is walked (forward a second or a quarter
// minute at a time, backward, from cell edge to cell edge, by far jumps, at times whose cells are
// past what a double counts exactly), it gives the bits a fresh curve gives at each time.
TEST(SimPrice, OneCurveWalkedAnyWayGivesTheBitsOfAFreshOne)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> times;
    };
    auto steps = [](std::int64_t from, std::int64_t step, int count) {
        std::vector<std::int64_t> times;
        for (int i = 0; i < count; ++i)
            times.push_back(from + step * i);
        return times;
    };
    std::vector<std::int64_t> jumps;
    std::mt19937_64 random(11);
    std::uniform_int_distribution<std::int64_t> anywhere(-4'000'000'000LL, 8'000'000'000LL);
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t t = anywhere(random);
        jumps.insert(jumps.end(), { t, t + 1, t, t - 1 });
    }
    const Case cases[] = {
        { "a second at a time across many cells", steps(1'699'999'000, 1, 5000) },
        { "a quarter minute at a time", steps(1'699'000'000, 15, 5000) },
        { "backward a second at a time", steps(1'700'000'000, -1, 5000) },
        { "from one edge of the 20 s cells to the next, and the second before",
            [] {
                std::vector<std::int64_t> times;
                for (std::int64_t t = 1'700'006'400; t < 1'700'006'400 + 20 * 400; t += 20)
                    times.insert(times.end(), { t, t - 1, t });
                return times;
            }() },
        { "far jumps and back", jumps },
        { "negative times", steps(-1'000'000, 7, 3000) },
        { "cells past 2^53 seconds and at the ends of the range",
            { std::int64_t(1) << 62, (std::int64_t(1) << 62) + 1, std::numeric_limits<std::int64_t>::max(),
                std::numeric_limits<std::int64_t>::max() - 1, std::numeric_limits<std::int64_t>::min(),
                std::numeric_limits<std::int64_t>::min() + 1, 0, -(std::int64_t(1) << 60), 1'700'000'000 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* symbol : { "ES", "AAPL" }) {
            SimPriceCurve curve(symbol);
            for (std::int64_t t : c.times)
                ASSERT_EQ(bits_of(curve.at(t)), bits_of(sim_price(symbol, t))) << symbol << " at " << t;
        }
    }
}

// The amplitudes sum to 0.06653, so the price never leaves base * (1 +- 0.06653); ES and MES share
// the slow movement and differ by at most the two fast terms (2 * 0.00033 of the base); SPX shares
// the slow movement with ES at its own base price.
TEST(SimPrice, StaysInItsBandAndGroupMembersMoveTogether)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> times(-4'000'000'000LL, 8'000'000'000LL);
    for (int i = 0; i < 20000; ++i) {
        std::int64_t t = times(random);
        double es = sim_price("ES", t) / 7725;
        double mes = sim_price("MES", t) / 7725;
        double spx = sim_price("SPX", t) / 7700;
        double aapl = sim_price("AAPL", t) / 75;
        ASSERT_LE(std::abs(es - 1), 0.06653 + 1e-12) << t;
        ASSERT_LE(std::abs(aapl - 1), 0.06653 + 1e-12) << t;
        ASSERT_LE(std::abs(es - mes), 2 * 0.00033 + 1e-12) << t;
        ASSERT_LE(std::abs(es - spx), 2 * 0.00033 + 1e-12) << t;
    }
    EXPECT_NE(sim_price("ES", 1700000000), sim_price("MES", 1700000000));
}

} // namespace
} // namespace pemola::market
