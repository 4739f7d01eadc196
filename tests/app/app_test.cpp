/*
 * Checks that asking for the application state after manage(nullptr) ends the process with a
 * message naming the missing registration.
 */
#include "app/app.h"

#include <gtest/gtest.h>

namespace pemola::app {
namespace {

TEST(AppState, LookupBeforeRegistrationStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            manage(nullptr);
            app_state();
        },
        "state\\(\\) called before manage\\(\\) for pemola_chart_lib::App");
}

} // namespace
} // namespace pemola::app
