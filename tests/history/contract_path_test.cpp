// History through the market's contract resolution against the fake TWS: the front future for
// minute bars, the continuous future (no contract question) for daily bars, and a failed
// resolution answered unchanged before any bar request.

#include "broker_fixture.h"

#include "runtime/runtime.h"

#include <gtest/gtest.h>

namespace pemola::history::testing {
namespace {

namespace fake = tws::fake;

// Details of an ES future on CME with multiplier 50; only the expiry, local symbol and contract id
// vary.
tws::ContractDetails listed_future(std::string expiry, std::string local_symbol, std::int64_t con_id)
{
    tws::ContractDetails details;
    details.contract.symbol = "ES";
    details.contract.sec_type = "FUT";
    details.contract.exchange = "CME";
    details.contract.currency = "USD";
    details.contract.multiplier = "50";
    details.contract.trading_class = "ES";
    details.contract.last_trade_date_or_contract_month = std::move(expiry);
    details.contract.local_symbol = std::move(local_symbol);
    details.contract.con_id = con_id;
    return details;
}

class ContractPath : public BrokerFixture {
protected:
    // Runs one history command to completion with extended hours and returns its JSON result or
    // its error text.
    JsonResult history(std::string symbol, std::string tf)
    {
        auto call = history_command(env(), std::move(symbol), std::move(tf), Hours::Extended);
        return runtime::block_on(std::move(call));
    }
};

TEST_F(ContractPath, FrontFutureForMinutesContinuousFutureForDays)
{
    // December is listed before September, so the expected id shows that the nearer expiry is
    // picked, not the first listed.
    tws.on(fake::request::contract_data, [](const fake::Request& request, fake::Reply& reply) {
        reply.contract_data(request.request_id, listed_future("20241220", "ESZ4", 495512563));
        reply.contract_data(request.request_id, listed_future("20240920", "ESU4", 568550526));
        reply.contract_data_end(request.request_id);
    });
    on_history([this](const SeenRequest& seen, const fake::Request& request, fake::Reply& reply) {
        reply.historical_data(request.request_id, span_bars(seen, now()));
    });

    ASSERT_TRUE(history("ES", "5").has_value());
    ASSERT_TRUE(history("ES", "D").has_value());
    // Two commands but only one contract question: the daily bars go to the continuous future
    // without asking.
    EXPECT_EQ(tws.requests(fake::request::contract_data).size(), 1u);
    std::vector<fake::Request> requests = tws.requests(fake::request::historical_data);
    ASSERT_EQ(requests.size(), 5u);
    // The first four historical requests belong to the five-minute command, and all of them name
    // the September contract.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].field(1), "568550526"); // the September contract, by its id
        EXPECT_EQ(seen_request(requests[i]).sec_type, "FUT");
        EXPECT_EQ(seen_request(requests[i]).expiry, "20240920");
    }
    const SeenRequest daily = seen_request(requests[4]);
    // Contract id 0: the continuous future is named by symbol, type and exchange instead.
    EXPECT_EQ(requests[4].field(1), "0");
    EXPECT_EQ(daily.sec_type, "CONTFUT");
    EXPECT_EQ(daily.exchange, "CME");
    EXPECT_EQ(daily.end, "");
}

TEST_F(ContractPath, AFailedResolutionIsTheAnswer)
{
    tws.on(fake::request::contract_data, [](const fake::Request& request, fake::Reply& reply) {
        reply.error(request.request_id, 200, "No security definition has been found for the request");
    });
    // Resolution fails before any bar request is made, so its error is the whole answer, prefixed
    // with the symbol and TWS's error code.
    JsonResult reply = history("ES", "15s");
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(
        reply.error(), "IBKR contract for ES: TWS error 200: No security definition has been found for the request");
    EXPECT_TRUE(tws.requests(fake::request::historical_data).empty());
}

} // namespace
} // namespace pemola::history::testing
