// One-shot requests (contract details, historical bars, executions) against the fake TWS, at the
// server versions whose messages differ.

#include "client_harness.h"

namespace pemola::tws::testing {
namespace {

using fake::FakeTws;
using fake::Reply;
using fake::Request;
namespace request = fake::request;

// Builds the details of one ES contract month from the three values that tell the months apart.
// real_expiration_date is copied from the contract field set two lines earlier, not from the
// parameter, which has been moved from by then.
ContractDetails es_details(std::string local_symbol, std::string last_date, std::int64_t con_id)
{
    ContractDetails d;
    d.contract = es_future();
    d.contract.local_symbol = std::move(local_symbol);
    d.contract.last_trade_date_or_contract_month = std::move(last_date);
    d.contract.trading_class = "ES";
    d.contract.multiplier = "50";
    d.contract.con_id = con_id;
    d.market_name = "ES";
    d.long_name = "E-mini S&P 500";
    d.time_zone_id = "US/Central";
    d.real_expiration_date = d.contract.last_trade_date_or_contract_month;
    return d;
}

// Builds one option fill. exec_id is the same text as the one in the raw message sent between
// fills, and client_id 17 is the id ClientHarness::connect uses by default.
Execution execution(std::string symbol, std::string side, double shares, double price)
{
    Execution e;
    e.contract.symbol = std::move(symbol);
    e.contract.sec_type = "OPT";
    e.contract.local_symbol = "SPXW  240105C04705000";
    e.contract.strike = 4705;
    e.contract.right = "C";
    e.contract.exchange = "CBOE";
    e.contract.currency = "USD";
    e.order_id = 12;
    e.exec_id = "0000e0d5.65a1b2c3.01.01";
    e.time = "20240105 10:32:07 US/Eastern";
    e.account = "DU1234567";
    e.exchange = "CBOE";
    e.side = std::move(side);
    e.shares = shares;
    e.price = price;
    e.perm_id = 987654321;
    e.client_id = 17;
    e.cum_qty = shares;
    e.avg_price = price;
    return e;
}

// Each test runs once per server version given at the instantiation below, against a fake that
// answers with that version.
class ClientRequests : public ::testing::TestWithParam<int> {
protected:
    // The fake is built from options(), which may call GetParam() here. Members are destroyed in
    // reverse order, so the harness, and with it the io_context, goes before the fake.
    ClientRequests() : tws(options()) { }

    static FakeTws::Options options()
    {
        FakeTws::Options o;
        o.server_version = GetParam();
        // Makes the client's first request id 100, which the contract test checks.
        o.next_valid_id = 100;
        return o;
    }

    FakeTws tws;
    ClientHarness harness;
};

// The 2174 error between the two rows is a notice: the answer must keep collecting until
// contract_data_end and keep both rows, in order.
TEST_P(ClientRequests, ContractDetailsListToTheEndMarker)
{
    tws.on(request::contract_data, [](Request const& r, Reply& reply) {
        reply.contract_data(r.request_id, es_details("ESH4", "20240315", 551601561));
        reply.error(r.request_id, 2174, "Warning: no explicit time zone"); // a notice goes on
        reply.contract_data(r.request_id, es_details("ESM4", "20240621", 568550526));
        reply.contract_data_end(r.request_id);
    });
    auto client = harness.connected(tws);
    auto const details = harness.run(client->contract_details(es_future()));
    ASSERT_TRUE(details) << details.error();
    ASSERT_EQ(details->size(), 2u);
    auto const expected = es_details("ESH4", "20240315", 551601561);
    EXPECT_EQ((*details)[0].contract, expected.contract);
    EXPECT_EQ((*details)[0].long_name, "E-mini S&P 500");
    EXPECT_EQ((*details)[0].time_zone_id, "US/Central");
    EXPECT_EQ((*details)[1].contract.local_symbol, "ESM4");
    EXPECT_EQ((*details)[1].contract.con_id, 568550526);

    auto const sent = tws.requests(request::contract_data);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request_id, 100); // the first id after NEXT_VALID_ID
    // issuerId is sent from server version 176 on.
    EXPECT_EQ(sent[0].fields.size(), GetParam() >= 176 ? 18u : 17u);
}

// Of the four messages before the end marker, only the two fills carrying the request's id belong
// to the answer. The raw message and the fill with id -1 must both be left out, and the two kept
// keep their order.
TEST_P(ClientRequests, ExecutionsListSkipsCommissionsAndOtherRequests)
{
    tws.on(request::executions, [](Request const& r, Reply& reply) {
        reply.execution(r.request_id, execution("SPX", "BOT", 2, 12.4));
        reply.send({ "59", "1", "0000e0d5.65a1b2c3.01.01", "1.3", "USD", "1.7976931348623157E308",
            "1.7976931348623157E308", "" });
        reply.execution(-1, execution("ES", "SLD", 1, 4771.25)); // a live fill, not part of the answer
        reply.execution(r.request_id, execution("SPX", "SLD", 2, 18.1));
        reply.execution_end(r.request_id);
    });
    auto client = harness.connected(tws);
    auto const executions = harness.run(client->executions());
    ASSERT_TRUE(executions) << executions.error();
    ASSERT_EQ(executions->size(), 2u);
    auto const& first = (*executions)[0];
    EXPECT_EQ(first.contract.symbol, "SPX");
    EXPECT_EQ(first.contract.local_symbol, "SPXW  240105C04705000");
    EXPECT_EQ(first.side, "BOT");
    EXPECT_EQ(first.shares, 2.0);
    EXPECT_EQ(first.price, 12.4);
    EXPECT_EQ(first.time, "20240105 10:32:07 US/Eastern");
    EXPECT_EQ(first.perm_id, 987654321);
    EXPECT_EQ((*executions)[1].side, "SLD");
    EXPECT_EQ((*executions)[1].price, 18.1);
}

// The second bar's -1 values for volume, average and count must come through unchanged, as the
// last check shows.
TEST_P(ClientRequests, HistoricalBarsInOneAnswer)
{
    tws.on(request::historical_data, [](Request const& r, Reply& reply) {
        HistoricalBar a { "1704205800", 4770, 4772.5, 4769.25, 4771, 1250, 4770.8, 310 };
        HistoricalBar b { "1704205860", 4771, 4771.75, 4770, 4770.5, -1, -1, -1 };
        reply.historical_data(r.request_id, { a, b });
    });
    auto client = harness.connected(tws);
    HistoricalBarsRequest req;
    req.contract = es_future();
    // Fields 14 to 19 of the sent request are derived from these settings. end_time_s appears as
    // text in field 14, the duration {3, Days} becomes "3 D", and TradingHours::All becomes "0"
    // for useRTH.
    req.end_time_s = 1'704'300'000;
    req.duration = { 3, DurationUnit::Days };
    req.bar_size = "1 min";
    req.hours = TradingHours::All;
    auto const bars = harness.run(client->historical_bars(req));
    ASSERT_TRUE(bars) << bars.error();
    ASSERT_EQ(bars->size(), 2u);
    EXPECT_EQ((*bars)[0].time, "1704205800");
    EXPECT_EQ((*bars)[0].high, 4772.5);
    EXPECT_EQ((*bars)[0].volume, 1250.0);
    EXPECT_EQ((*bars)[0].count, 310);
    EXPECT_EQ((*bars)[1].volume, -1.0);

    auto const sent = tws.requests(request::historical_data);
    ASSERT_EQ(sent.size(), 1u);
    // reqId, contract (12), includeExpired, end, bar size, duration, useRTH, whatToShow, formatDate.
    EXPECT_EQ(sent[0].field(14), "20240103-16:40:00");
    EXPECT_EQ(sent[0].field(15), "1 min");
    EXPECT_EQ(sent[0].field(16), "3 D");
    EXPECT_EQ(sent[0].field(17), "0");
    EXPECT_EQ(sent[0].field(18), "TRADES");
    EXPECT_EQ(sent[0].field(19), "2");
}

// One table covers both request kinds, because the same TWS code can mean an error for one and an
// empty answer for the other. Code 162 with "query returned no data" is an empty answer only for
// historical bars.
TEST_P(ClientRequests, ErrorsOfRequests)
{
    struct Case {
        std::string name;
        int code;
        std::string text;
        bool historical;
        // A case without a text passes only when the request succeeds with no rows. Otherwise the
        // error string must match exactly.
        std::optional<std::string> expected_error; // absent: an empty answer
    };
    std::vector<Case> const cases {
        { "unknown contract", 200, "No security definition has been found for the request", false,
            "TWS error 200: No security definition has been found for the request" },
        { "no data is an empty answer", 162,
            "Historical Market Data Service error message:HMDS query returned no data: ESH4@CME Trades", true,
            std::nullopt },
        { "pacing violation is an error", 162,
            "Historical Market Data Service error message:Historical data request pacing violation", true,
            "TWS error 162: Historical Market Data Service error message:Historical data request pacing violation" },
        { "no data for contract details is an error", 162, "HMDS query returned no data", false,
            "TWS error 162: HMDS query returned no data" },
        // 300 and 366 are skipped only as the echo of the client's own cancel.
        { "366 for a request that was not cancelled is its error", 366,
            "No historical data query found for ticker id:100", true,
            "TWS error 366: No historical data query found for ticker id:100" },
        { "escaped text", 321, "Error validating request:-'bW' : cause - Ung\\u00fcltig", true,
            "TWS error 321: Error validating request:-'bW' : cause - Ung\xc3\xbcltig" },
    };
    // One client serves every case, so no error may cost the connection; the check after the loop
    // depends on that.
    auto client = harness.connected(tws);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case installs this same handler for both request kinds. It first sends the 165
        // notice, which must neither end the request nor become its error.
        auto const answer = [&](Request const& r, Reply& reply) {
            reply.error(r.request_id, 165, "Historical Market Data Service query message:ok"); // notice
            reply.error(r.request_id, c.code, c.text);
        };
        tws.on(request::historical_data, answer);
        tws.on(request::contract_data, answer);
        std::string error;
        bool empty = false;
        if (c.historical) {
            HistoricalBarsRequest req;
            req.contract = es_future();
            req.bar_size = "1 day";
            auto const bars = harness.run(client->historical_bars(req));
            // An empty string marks success, so a case expecting an error fails with an empty
            // actual value.
            error = bars ? "" : bars.error();
            empty = bars && bars->empty();
        } else {
            auto const details = harness.run(client->contract_details(es_future()));
            error = details ? "" : details.error();
            empty = details && details->empty();
        }
        if (c.expected_error) {
            EXPECT_EQ(error, *c.expected_error);
        } else {
            EXPECT_TRUE(empty) << error;
        }
    }
    EXPECT_TRUE(client->is_connected());
}

// Names the instances v163 and v178 after their server version.
INSTANTIATE_TEST_SUITE_P(ServerVersions, ClientRequests, ::testing::Values(163, 178),
    [](auto const& info) { return "v" + std::to_string(info.param); });

// short_limits sets request_timeout to 300 ms, which the error text shows as 0.3 s.
TEST(ClientRequestDeadline, UnansweredRequestsFailAndHistoricalOnesAreCancelled)
{
    FakeTws tws;
    ClientHarness harness;
    Options const options = harness.short_limits();
    auto client = harness.connected(tws, options);
    // Each request is unanswered; the heartbeat and the request's deadline wait on the clock.
    auto const time_out = [&](auto pending, int message_id) {
        EXPECT_TRUE(tws.wait_for_requests(message_id));
        return harness.run_to_limit(std::move(pending), 2, options.request_timeout);
    };

    HistoricalBarsRequest req;
    req.contract = es_future();
    req.bar_size = "1 min";
    auto const bars = time_out(harness.start(client->historical_bars(req)), request::historical_data);
    ASSERT_FALSE(bars);
    EXPECT_EQ(bars.error(), "no answer from TWS within 0.3 s");
    // Only the historical request is followed by a cancel, and the cancel carries the timed-out
    // request's own id.
    ASSERT_TRUE(tws.wait_for_requests(request::cancel_historical_data));
    auto const historical_id = tws.requests(request::historical_data).at(0).request_id;
    EXPECT_EQ(tws.requests(request::cancel_historical_data).at(0).request_id, historical_id);

    auto const details = time_out(harness.start(client->contract_details(es_future())), request::contract_data);
    ASSERT_FALSE(details);
    EXPECT_EQ(details.error(), "no answer from TWS within 0.3 s");
    auto const executions = time_out(harness.start(client->executions()), request::executions);
    ASSERT_FALSE(executions);
    EXPECT_EQ(executions.error(), "no answer from TWS within 0.3 s");

    // TWS's echo of the cancel and a late answer change nothing; the connection goes on.
    auto reply = tws.latest();
    reply.error(historical_id, 366, "No historical data query found for ticker id:" + std::to_string(historical_id));
    reply.historical_data(historical_id, { HistoricalBar { "1704205800", 1, 1, 1, 1, 1, 1, 1 } });
    tws.on(request::contract_data, [](Request const& r, Reply& reply) { reply.contract_data_end(r.request_id); });
    // An answered request after the stray messages shows they were read without closing the
    // connection or reaching this request.
    auto const again = harness.run(client->contract_details(es_future()));
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->empty());
    EXPECT_TRUE(client->is_connected());
}

// Contract details, market data and historical bars draw their ids from one counter rather than
// one per kind.
TEST(ClientRequestDeadline, RequestIdsAreUniqueAcrossKinds)
{
    FakeTws tws;
    ClientHarness harness;
    auto client = harness.connected(tws);
    tws.on(request::contract_data, [](Request const& r, Reply& reply) { reply.contract_data_end(r.request_id); });
    tws.on(request::executions, [](Request const& r, Reply& reply) { reply.execution_end(r.request_id); });
    ASSERT_TRUE(harness.run(client->contract_details(es_future())));
    auto subscription = harness.run(client->market_data(es_future()));
    ASSERT_TRUE(subscription);
    ASSERT_TRUE(harness.run(client->executions()));
    std::vector<std::int64_t> ids;
    for (auto const& r : tws.requests()) {
        // Recorded messages with a negative request_id are left out, so only the three requests'
        // ids are compared.
        if (r.request_id >= 0) {
            ids.push_back(r.request_id);
        }
    }
    // Uses the fake's default next valid id, so the three requests take 1, 2 and 3 in the order
    // they were made.
    EXPECT_EQ(ids, (std::vector<std::int64_t> { 1, 2, 3 }));
}

} // namespace
} // namespace pemola::tws::testing
