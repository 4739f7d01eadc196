/*
 * Checks that is_sim treats only the exact lower-case source "sim" as simulated, with no trimming
 * or case folding, both on plain settings and on settings shared behind an AsyncMutex.
 */
#include "market/source.h"

#include "runtime/runtime.h"

#include <gtest/gtest.h>

namespace pemola::market {
namespace {

TEST(IsSim, OnlyExactlySim)
{
    struct Case {
        const char* source;
        bool sim;
    };
    const Case cases[] = { { "sim", true }, { "Sim", false }, { "SIM", false }, { " sim", false }, { "sim ", false },
        { "simulated", false }, { "", false }, { "ibkr", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        common::Settings settings;
        settings.source = c.source;
        EXPECT_EQ(is_sim(settings), c.sim);
        // The shared overload is awaited through block_on and must agree with the plain one for
        // every case.
        runtime::AsyncMutex<common::Settings> shared(settings);
        EXPECT_EQ(runtime::block_on(is_sim(shared)), c.sim);
    }
}

} // namespace
} // namespace pemola::market
