#pragma once
// What the history tests share: prices that are not numbers, New York wall-clock times, and the
// July week most of them are set in.

#include "common/eastern_time.h"

#include <cstdint>
#include <limits>

namespace pemola::history::testing {

inline constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf_value = std::numeric_limits<double>::infinity();

// Unix time of `hour`:`minute`:`second` on `date` in New York.
inline std::int64_t ny(common::Date date, int hour, int minute, int second = 0)
{
    return common::et_to_unix(date, static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute)) + second;
}

// A week of 2024 in summer time: Sunday 7 July to Saturday 13 July.
inline const common::Date sunday { 2024, 7, 7 };
inline const common::Date monday { 2024, 7, 8 };
inline const common::Date wednesday { 2024, 7, 10 };
inline const common::Date july_10 = wednesday;
inline const common::Date friday { 2024, 7, 12 };
inline const common::Date saturday { 2024, 7, 13 };

} // namespace pemola::history::testing
