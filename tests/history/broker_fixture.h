#pragma once
// The history commands against the scripted fake TWS: a connection to it on the runtime's workers,
// a CommandEnv around that connection with a pinned clock, a bar-cache folder of the test's own,
// and the historical requests as the fake received them.

#include "history/history_command.h"
#include "market/connection.h"
#include "runtime/clock.h"
#include "tws/fake/fake_tws.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pemola::history::testing {

// Wednesday 10 July 2024, 12:00:30 New York.
inline constexpr std::int64_t fixed_now = 1720627230;
inline constexpr std::int64_t day_s = 86400;

// One historical-bars request as it arrived at the fake, by field.
struct SeenRequest {
    std::string symbol;
    std::string sec_type;
    std::string expiry;
    std::string strike;
    std::string right;
    std::string exchange;
    std::string trading_class;
    std::string end;      // "" (now) or "YYYYMMDD-HH:MM:SS" in UTC
    std::string bar_size; // "1 min", ...
    std::string duration; // "3 D", "14400 S", "3 Y"
    std::string use_rth;  // "1" regular hours only, "0" all hours
    std::string what_to_show;

    bool operator==(const SeenRequest&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SeenRequest& r);

SeenRequest seen_request(const tws::fake::Request& request);

// A request's expected fields, the contract left out.
SeenRequest expected_request(std::string end, std::string bar_size, std::string duration, std::string use_rth,
    std::string what_to_show = "TRADES");

// "YYYYMMDD-HH:MM:SS" of a Unix time, in UTC: the end time as the wire carries it.
std::string utc_text(std::int64_t unix_s);

// The span a request covers: [end - duration, end), `now` standing for an empty end.
struct Span {
    std::int64_t start;
    std::int64_t end;
};
Span request_span(const SeenRequest& request, std::int64_t now);
// Seconds of one bar of a TWS bar size text.
std::int64_t bar_seconds(const std::string& bar_size);

// A broker bar at `t`: Unix seconds, or a New York date for daily and longer bars.
tws::HistoricalBar broker_bar(std::int64_t t, bool date_only, double price);

// Bars at the start of the request's span, one bar later, and one bar before its end, as a broker
// with data all through the span would answer.
std::vector<tws::HistoricalBar> span_bars(const SeenRequest& request, std::int64_t now);

// The front futures the fake lists when asked: ES, NQ and YM, September 2024. A question for any
// other future fails with TWS's error 200.
tws::Contract listed_front_future(const std::string& symbol);

class BrokerFixture : public ::testing::Test {
protected:
    BrokerFixture();
    ~BrokerFixture() override;

    using Answer = std::function<void(const SeenRequest&, const tws::fake::Request&, tws::fake::Reply&)>;
    // Scripts the fake's answer to every historical request.
    void on_history(Answer answer);
    std::vector<SeenRequest> history_requests() const;

    // The environment of a command: the broker source, the connected client, the pinned clock.
    CommandEnv env();

    std::string cache_file(const std::string& name) const { return (bars_dir / name).string(); }

    tws::fake::FakeTws tws;
    std::shared_ptr<market::Connection> connection;
    std::filesystem::path bars_dir;
    // The pinned clock's Unix seconds; the fake's answers read them too, on its own thread.
    std::int64_t now() const { return wall_clock.now_s(); }
    void set_now(std::int64_t unix_s) { wall_clock.set_ms(unix_s * 1000); }
    runtime::PinnedWallClock wall_clock { fixed_now * 1000 };
    // The texts ensure_connection answers instead of the client, when set.
    std::optional<std::string> connect_failure;
};

} // namespace pemola::history::testing
