#pragma once
// TWS's pacing of historical requests, as the fake plays it: a request is refused when an
// identical one came less than 15 s before, when 5 for its contract came within the last 2 s, or,
// for bars of 30 seconds or less, when 60 such came within the last 10 minutes. Refused requests
// do not count.

#include "tws/fake/fake_tws.h"

#include <chrono>
#include <deque>
#include <map>
#include <string>

namespace pemola::tws::fake {

// TWS's text for a refused historical request (error 162).
inline constexpr char const* pacing_violation_text =
    "Historical Market Data Service error message:Historical data request pacing violation";

class HistoryReferee {
public:
    using Time = std::chrono::steady_clock::time_point;

    // Whether TWS refuses this historical-data request arriving at `at`; notes it when not.
    bool refuses(Request const& request, Time at);

private:
    std::map<std::string, Time> m_identical;
    std::map<std::string, std::deque<Time>> m_contracts;
    std::deque<Time> m_small_bars;
};

} // namespace pemola::tws::fake
