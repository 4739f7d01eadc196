// get_levels and fills with the broker source against the fake TWS.

#include "broker_fixture.h"

#include "common/eastern_time.h"
#include "history/fills.h"
#include "history/key_levels.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

namespace pemola::history::testing {
namespace {

namespace fake = tws::fake;
using common::Date;

const Date july_9 { 2024, 7, 9 };
const Date july_10 { 2024, 7, 10 }; // today at fixed_now

// Eastern wall-clock time on a date to Unix seconds, the form the fake bars carry as their time
// text.
std::int64_t et(Date date, int hour, int minute)
{
    return common::et_to_unix(date, static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute));
}

// Minute bar whose time is Unix seconds as text, with a volume of 100 and zero for the two
// trailing fields.
tws::HistoricalBar bar(std::int64_t t, double o, double h, double l, double c)
{
    return { std::to_string(t), o, h, l, c, 100, 0, 0 };
}

// Daily bar whose time is the date alone as YYYYMMDD, e.g. 9 July gives "20240709".
tws::HistoricalBar day(Date date, double o, double h, double l, double c)
{
    return { fmt::format("{:04}{:02}{:02}", date.year(), date.month(), date.day()), o, h, l, c, 0, 0, 0 };
}

// SPX's daily bars: the week before last (1 to 5 July), this week, and today's bar in progress.
const std::vector<tws::HistoricalBar> spx_daily {
    day(Date(2024, 7, 1), 5460, 5480, 5450, 5475),
    day(Date(2024, 7, 2), 5475, 5510, 5470, 5505),
    day(Date(2024, 7, 3), 5505, 5540, 5500, 5537),
    day(Date(2024, 7, 5), 5537, 5570, 5530, 5567),
    day(Date(2024, 7, 8), 5567, 5580, 5560, 5572),
    day(july_9, 5572, 5590, 5565, 5577),
    day(july_10, 5580, 5600, 5575, 5590),
};

// SPX's minute bars today: the opening range 9:30 to 9:44, then 10:00.
std::vector<tws::HistoricalBar> spx_minutes()
{
    // Traced: the 9:30 bar gives open 5581 and orl 5579, the 9:44 bar orh 5590, and the 10:00 bar
    // hod 5595 and lod 5578, all seen in the expected reply.
    std::vector<tws::HistoricalBar> bars { bar(et(july_10, 9, 30), 5581, 5585, 5579, 5584) };
    for (int minute = 31; minute < 44; ++minute)
        bars.push_back(bar(et(july_10, 9, minute), 5584, 5586, 5582, 5584));
    bars.push_back(bar(et(july_10, 9, 44), 5584, 5590, 5583, 5588));
    bars.push_back(bar(et(july_10, 10, 0), 5588, 5595, 5578, 5592));
    return bars;
}

// ES overnight, 20 points above SPX at their common time 10:00.
const std::vector<tws::HistoricalBar> es_minutes {
    bar(et(july_9, 15, 59), 5597, 9999, 1, 5598), // before the overnight window
    bar(et(july_9, 16, 0), 5598, 5605, 5598, 5600),
    bar(et(july_10, 3, 0), 5600, 5620, 5590, 5610),
    bar(et(july_10, 9, 29), 5605, 5610, 5600, 5606),
    bar(et(july_10, 9, 30), 5606, 5650, 5500, 5607), // in the session: not overnight
    bar(et(july_10, 10, 0), 5607, 5615, 5605, 5612),
};

// A stock: its own overnight (pre-market) bars count.
const std::vector<tws::HistoricalBar> aapl_daily {
    day(Date(2024, 7, 2), 220, 222, 219, 221),
    day(july_9, 228, 230, 226, 229),
};
// Stock minute bars: 16:30 on 9 July and 8:00 today make the overnight range 232 to 227.5; the
// 9:30 bar gives open, hod and lod.
const std::vector<tws::HistoricalBar> aapl_minutes {
    bar(et(july_9, 16, 30), 229, 231, 228.5, 230),
    bar(et(july_10, 8, 0), 230, 232, 227.5, 231),
    bar(et(july_10, 9, 30), 231, 233, 230.5, 232),
};

// Leg price is the first close at or after 9:30: the call's 9:29 close of 30 is passed over for
// 12.5, and with the put's 11.25 the expected move is 23.75.
const std::vector<tws::HistoricalBar> call_bars { bar(et(july_10, 9, 29), 0, 0, 0, 30),
    bar(et(july_10, 9, 30), 0, 0, 0, 12.5), bar(et(july_10, 9, 31), 0, 0, 0, 13) };
const std::vector<tws::HistoricalBar> put_bars { bar(et(july_10, 9, 30), 0, 0, 0, 11.25) };

// Answers every historical-data request from the tables above, keyed on what the fake recorded of
// the request, unless a test scripted a failure for that contract.
class LevelsBroker : public BrokerFixture {
protected:
    // Failures to script: by "symbol secType right", the error code and text.
    std::map<std::string, std::pair<int, std::string>> failures;

    LevelsBroker()
    {
        on_history([this](const SeenRequest& seen, const fake::Request& request, fake::Reply& reply) {
            // The right is empty for non-options, so a future's key ends in a space, as in "ES FUT
            // ".
            const std::string key = seen.symbol + " " + seen.sec_type + " " + seen.right;
            if (auto failure = failures.find(key); failure != failures.end()) {
                reply.error(request.request_id, failure->second.first, failure->second.second);
                return;
            }
            // Only the newest page of minute bars has any; the page before it is empty.
            const bool newest = seen.end.empty();
            std::vector<tws::HistoricalBar> bars;
            if (seen.sec_type == "OPT")
                bars = seen.right == "C" ? call_bars : put_bars;
            else if (seen.bar_size == "1 day")
                bars = seen.symbol == "SPX" ? spx_daily : aapl_daily;
            else if (newest && seen.symbol == "SPX")
                bars = spx_minutes();
            else if (newest && seen.symbol == "ES")
                bars = es_minutes;
            else if (newest && seen.symbol == "AAPL")
                bars = aapl_minutes;
            // Empty lists are replied too; an empty older page is what ends the paging back
            // through minute bars.
            reply.historical_data(request.request_id, bars);
        });
    }

    // Runs get_levels_command against the fixture's broker environment until it finishes.
    JsonResult levels(std::string symbol)
    {
        auto call = get_levels_command(env(), std::move(symbol));
        return runtime::block_on(std::move(call));
    }

    // "{symbol} {security type} {expiry}" (options: also strike, right and trading class), then
    // "|{end}|{bar size}|{duration}|{use RTH} {what to show}" of each request.
    std::vector<std::string> request_lines()
    {
        // One line per recorded historical request in arrival order, so tests check both the
        // requests and their order.
        std::vector<std::string> lines;
        for (const SeenRequest& r : history_requests()) {
            std::string contract = r.sec_type == "OPT"
                ? fmt::format("{} OPT {} {} {} {}", r.symbol, r.expiry, r.strike, r.right, r.trading_class)
                : fmt::format("{} {} {}", r.symbol, r.sec_type, r.expiry);
            lines.push_back(
                fmt::format("{}|{}|{}|{}|{} {}", contract, r.end, r.bar_size, r.duration, r.use_rth, r.what_to_show));
        }
        return lines;
    }
};

TEST_F(LevelsBroker, SpxWithTheEsProxyAndTheOpeningStraddle)
{
    JsonResult reply = levels("spx");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // Traced: pdh, pdl and pc are 9 July's bar; pwh 5570 and pwl 5450 are the highs and lows of 1
    // to 5 July; the ES overnight high 5620 and low 5590, less the 20-point gap at 10:00, give onh
    // 5600 and onl 5570.
    EXPECT_EQ(*reply,
        R"({"pdh":5590.0,"pdl":5565.0,"pc":5577.0,"onh":5600.0,"onl":5570.0,"orh":5590.0,"orl":5579.0,)"
        R"("open":5581.0,"hod":5595.0,"lod":5578.0,"pwh":5570.0,"pwl":5450.0,"em":23.75,"on_source":"ES"})");
    // Minute bars are paged: the newest page, then one ending at its earliest bar (SPX 9:30, ES
    // 15:59 on 9 July), which comes back empty and stops the paging.
    const std::vector<std::string> expected {
        "SPX IND ||1 day|21 D|1 TRADES",
        "SPX IND ||1 min|3 D|0 TRADES",
        "SPX IND |" + utc_text(et(july_10, 9, 30)) + "|1 min|1 D|0 TRADES",
        "ES FUT 20240920||1 min|3 D|0 TRADES",
        "ES FUT 20240920|" + utc_text(et(july_9, 15, 59)) + "|1 min|1 D|0 TRADES",
        // The strike nearest the open of 5581, today's weekly options.
        "SPX OPT 20240710 5580 C SPXW||1 min|1 D|1 MIDPOINT",
        "SPX OPT 20240710 5580 P SPXW||1 min|1 D|1 MIDPOINT",
    };
    EXPECT_EQ(request_lines(), expected);
}

TEST_F(LevelsBroker, StockUsesItsOwnBarsAndHasNoStraddle)
{
    JsonResult reply = levels("AAPL");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // Only the 9:30 bar follows the opening, so orh and orl are null; the previous week is the 2
    // July bar alone, and without a proxy or options em and on_source are null.
    EXPECT_EQ(*reply,
        R"({"pdh":230.0,"pdl":226.0,"pc":229.0,"onh":232.0,"onl":227.5,"orh":null,"orl":null,)"
        R"("open":231.0,"hod":233.0,"lod":230.5,"pwh":222.0,"pwl":219.0,"em":null,"on_source":null})");
    const std::vector<std::string> expected {
        "AAPL STK ||1 day|21 D|1 TRADES",
        "AAPL STK ||1 min|3 D|0 TRADES",
        "AAPL STK |" + utc_text(et(july_9, 16, 30)) + "|1 min|1 D|0 TRADES",
    };
    EXPECT_EQ(request_lines(), expected);
}

TEST_F(LevelsBroker, FailuresOfTheProxyAndOfTheStraddle)
{
    // The proxy fails: no overnight range (SPX has no bars of its own then), no source named; the
    // rest stands. The call leg fails: no move, and the put is not asked for.
    failures["ES FUT "] = { 200, "No security definition has been found for the request" };
    // The call leg fails, so em is null and no put request is sent, leaving five request lines.
    failures["SPX OPT C"] = { 10089, "Requested market data requires additional subscription" };
    JsonResult reply = levels("SPX");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply,
        R"({"pdh":5590.0,"pdl":5565.0,"pc":5577.0,"onh":null,"onl":null,"orh":5590.0,"orl":5579.0,)"
        R"("open":5581.0,"hod":5595.0,"lod":5578.0,"pwh":5570.0,"pwl":5450.0,"em":null,"on_source":null})");
    std::vector<std::string> lines = request_lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[3].starts_with("ES FUT"));
    EXPECT_TRUE(lines[4].starts_with("SPX OPT 20240710 5580 C"));

    // The daily or minute bars failing is the command's failure.
    failures["AAPL STK "] = { 162, "Historical Market Data Service error message:No market data permissions" };
    reply = levels("AAPL");
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(),
        "IBKR history for AAPL: TWS error 162: Historical Market Data Service error message:No market data permissions");
}

// Execution builder: the exec id comes from the price, e.g. 5612.25 gives "0001.561225", and
// avg_price is one above price, so a reply that used the order average would show it.
tws::Execution execution(std::string symbol, std::string sec_type, std::string local, std::string side, double shares,
    double price, std::string time)
{
    tws::Execution e;
    e.contract.symbol = std::move(symbol);
    e.contract.sec_type = std::move(sec_type);
    e.contract.local_symbol = std::move(local);
    e.contract.currency = "USD";
    e.exec_id = "0001." + std::to_string(static_cast<long long>(price * 100));
    e.time = std::move(time);
    e.account = "DU1234567";
    e.side = std::move(side);
    e.shares = shares;
    e.price = price;
    e.avg_price = price + 1; // the order's average must not be used
    e.cum_qty = shares;
    return e;
}

class FillsBroker : public BrokerFixture {
protected:
    JsonResult fills(std::string symbol)
    {
        auto call = fills_command(env(), std::move(symbol));
        return runtime::block_on(std::move(call));
    }
};

TEST_F(FillsBroker, MixedExecutionsOfTheDay)
{
    // Time texts in several forms: Eastern named, UTC with a dash, no zone (read as Eastern: 10:40
    // gives 1720622400), London (16:45 gives 15:45 UTC) and an unparsable "soon", which leaves its
    // fill out.
    const std::vector<tws::Execution> executions {
        execution("SPX", "OPT", "SPXW  240710C05580000", "BOT", 2, 12.4, "20240710 10:32:07 US/Eastern"),
        execution("ES", "FUT", "ESU4", "SLD", 1, 5612.25, "20240710-14:35:00"),
        execution("ES", "FOP", "EW2N4 C5600", "BOT", 3, 21.5, "20240710  10:40:00"),
        execution("MES", "FUT", "MESU4", "BOT", 5, 5611.75, "20240710 10:41:00 US/Eastern"),
        execution("ES", "FUT", "", "BOT", 1, 5610.5, "20240710 16:45:00 Europe/London"),
        execution("ES", "FUT", "ESU4", "BOT", 1, 5609, "soon"),
    };
    // Every executions request gets the whole list and then its end marker, so any narrowing to a
    // symbol happens in fills_command.
    tws.on(fake::request::executions, [&](const fake::Request& request, fake::Reply& reply) {
        for (const tws::Execution& e : executions)
            reply.execution(request.request_id, e);
        reply.execution_end(request.request_id);
    });

    JsonResult es = fills("/es");
    ASSERT_TRUE(es.has_value()) << es.error();
    // Only ES rows match "/es": MES is left out, the empty local symbol falls back to the symbol,
    // SLD becomes buy false, and qty and price come from shares and price.
    EXPECT_EQ(*es,
        R"([{"t":1720622100,"buy":false,"qty":1.0,"price":5612.25,"what":"ESU4"},)"
        R"({"t":1720622400,"buy":true,"qty":3.0,"price":21.5,"what":"EW2N4 C5600"},)"
        R"({"t":1720626300,"buy":true,"qty":1.0,"price":5610.5,"what":"ES"}])");
    JsonResult spx = fills("SPX");
    ASSERT_TRUE(spx.has_value()) << spx.error();
    EXPECT_EQ(*spx, R"([{"t":1720621927,"buy":true,"qty":2.0,"price":12.4,"what":"SPXW  240710C05580000"}])");
    JsonResult none = fills("NQ");
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_EQ(*none, "[]");
    // One unfiltered executions request per call.
    std::vector<fake::Request> requests = tws.requests(fake::request::executions);
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t field = 2; field < requests[0].fields.size(); ++field)
        EXPECT_TRUE(requests[0].field(field).empty() || requests[0].field(field) == "0") << "field " << field;
}

TEST_F(FillsBroker, AnErrorMidListAnswersTheErrorAlone)
{
    // One execution arrives before an error; the command must answer the error alone, not a
    // partial list.
    tws.on(fake::request::executions, [](const fake::Request& request, fake::Reply& reply) {
        reply.execution(
            request.request_id, execution("ES", "FUT", "ESU4", "BOT", 1, 5612.25, "20240710 10:32:07 US/Eastern"));
        reply.error(request.request_id, 321, "Error validating request.-'bN' : cause - The account code is required");
    });
    JsonResult reply = fills("ES");
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "TWS error 321: Error validating request.-'bN' : cause - The account code is required");

    // When the connection fails, its text is the answer and no executions request is sent, so the
    // count stays at one.
    connect_failure = "Waiting for TWS login…";
    reply = fills("ES");
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "Waiting for TWS login…");
    EXPECT_EQ(tws.requests(fake::request::executions).size(), 1u);
}

} // namespace
} // namespace pemola::history::testing
