#pragma once
// A wall clock that shows a test's own variable of Unix seconds, whatever it holds at the moment.

#include "runtime/clock.h"

#include <cstdint>

namespace pemola::testing {

class SecondsVariableClock final : public runtime::WallClock {
public:
    explicit SecondsVariableClock(const std::int64_t& now_s) : m_now_s(now_s) { }
    std::int64_t now_ms() const override { return m_now_s * 1000; }

private:
    const std::int64_t& m_now_s;
};

} // namespace pemola::testing
