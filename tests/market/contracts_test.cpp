// Contract resolution: the fixed rules, the front-future choice around the roll date, and the
// requests that reach a fake TWS (cache, Dow Jones exchanges, failures).

#include "market/contracts.h"

#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "tws/fake/fake_tws.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace pemola::market {
namespace {

using namespace std::chrono_literals;
using tws::Contract;
using tws::ContractDetails;
using tws::fake::FakeTws;
using tws::fake::Reply;
using tws::fake::Request;
namespace request = tws::fake::request;

Contract contract(std::string symbol, std::string sec_type, std::string exchange)
{
    Contract c;
    c.symbol = std::move(symbol);
    c.sec_type = std::move(sec_type);
    c.exchange = std::move(exchange);
    c.currency = "USD";
    return c;
}

ContractDetails listed(std::string symbol, std::string expiry, std::string trading_class, std::int64_t con_id)
{
    ContractDetails details;
    details.contract = contract(symbol, "FUT", "CME");
    details.contract.last_trade_date_or_contract_month = std::move(expiry);
    details.contract.trading_class = std::move(trading_class);
    details.contract.local_symbol = symbol + std::to_string(con_id);
    details.contract.multiplier = "50";
    details.contract.con_id = con_id;
    return details;
}

TEST(FixedContracts, StocksAndIndicesWithoutAsking)
{
    struct Case {
        const char* symbol;
        std::optional<Contract> expected;
    };
    const Case cases[] = {
        { "SPY", contract("SPY", "STK", "SMART") },
        { "BRK.B", contract("BRK.B", "STK", "SMART") },
        { "SPX", contract("SPX", "IND", "CBOE") },
        { "NDX", contract("NDX", "IND", "CBOE") },
        { "RUT", contract("RUT", "IND", "CBOE") },
        { "VIX", contract("VIX", "IND", "CBOE") },
        { "DJX", contract("DJX", "IND", "SMART") },
        { "AD-NYSE", contract("AD-NYSE", "IND", "NYSE") },
        { "TICK-NYSE", contract("TICK-NYSE", "IND", "NYSE") },
        { "VOLD-NYSE", contract("VOL-NYSE", "IND", "NYSE") },
        { "DJI", std::nullopt },
        { "INDU", std::nullopt },
        { "ES", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(fixed_contract(c.symbol), c.expected);
    }
}

TEST(FixedContracts, FuturesRootsAndTheirExchanges)
{
    struct Case {
        const char* symbol;
        const char* exchange;
    };
    const Case cases[] = { { "ES", "CME" }, { "NQ", "CME" }, { "MES", "CME" }, { "MNQ", "CME" }, { "RTY", "CME" },
        { "M2K", "CME" }, { "YM", "CBOT" }, { "MYM", "CBOT" }, { "CL", "NYMEX" }, { "GC", "COMEX" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(futures_request(c.symbol), contract(c.symbol, "FUT", c.exchange));
    }
    EXPECT_FALSE(futures_request("SPY"));
    EXPECT_FALSE(futures_request("es"));
}

TEST(RollReferenceDate, NewYorkDatePlusEightDays)
{
    struct Case {
        const char* name;
        std::int64_t now_s;
        const char* expected;
    };
    const Case cases[] = {
        { "morning", common::et_to_unix(common::Date(2024, 3, 12), 10, 0), "20240320" },
        // 21:00 in New York is already the next day in UTC.
        { "evening", common::et_to_unix(common::Date(2024, 3, 11), 21, 0), "20240319" },
        { "month and year change", common::et_to_unix(common::Date(2024, 12, 28), 12, 0), "20250105" },
        { "leap day", common::et_to_unix(common::Date(2024, 2, 21), 12, 0), "20240229" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roll_reference_date(c.now_s), c.expected);
    }
}

TEST(FrontFuture, RollsEightDaysBeforeTheLastTradingDay)
{
    const std::vector<ContractDetails> quarterly { listed("ES", "20240621", "ES", 2), listed("ES", "20240320", "ES", 1),
        listed("ES", "20240920", "ES", 3) };
    struct Case {
        const char* name;
        std::vector<ContractDetails> answer;
        common::Date today;
        std::int64_t expected_con_id; // 0: fails
    };
    const std::vector<Case> cases {
        { "the 11th keeps the contract ending on the 20th", quarterly, common::Date(2024, 3, 11), 1 },
        { "from the 12th the next one", quarterly, common::Date(2024, 3, 12), 2 },
        { "after the last expiry nothing", quarterly, common::Date(2024, 9, 13), 0 },
        { "other trading classes are skipped", { listed("ES", "20240320", "EW", 7), listed("ES", "20240621", "", 8) },
            common::Date(2024, 3, 1), 8 },
        { "only other trading classes", { listed("ES", "20240320", "EW", 7), listed("ES", "20240621", "E1A", 9) },
            common::Date(2024, 3, 1), 0 },
        { "equal keys: the first listed",
            { listed("ES", "20240621", "ES", 4), listed("ES", "20240621 09:30", "ES", 5) }, common::Date(2024, 3, 1),
            4 },
        { "month only beats an earlier month", { listed("ES", "202404", "ES", 6) }, common::Date(2024, 3, 20), 6 },
        { "month only loses to the same month", { listed("ES", "202404", "ES", 6) }, common::Date(2024, 3, 25), 0 },
        { "empty answer", {}, common::Date(2024, 3, 1), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chosen = choose_front_future("ES", c.answer, roll_reference_date(common::et_to_unix(c.today, 12, 0)));
        if (c.expected_con_id == 0) {
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.error(), "IBKR has no open futures contract for ES");
        } else {
            ASSERT_TRUE(chosen) << chosen.error();
            EXPECT_EQ(chosen->con_id, c.expected_con_id);
        }
    }
}

// Pins "now" for resolve_contract.
runtime::PinnedWallClock pinned_clock;

class ResolveContract : public ::testing::Test {
protected:
    ResolveContract()
    {
        pinned_clock.set_ms(common::et_to_unix(common::Date(2024, 3, 12), 10, 0) * 1000);
        tws.on(request::contract_data, [this](const Request& r, Reply& reply) {
            std::lock_guard lock(m_mutex);
            m_asked.push_back(r.field(3) + "@" + r.field(9) + ":" + r.field(4));
            if (r.field(4) == "FUT" && r.field(3) == "ES" && es_answers) {
                reply.contract_data(r.request_id, listed("ES", "20240320", "ES", 1));
                reply.contract_data(r.request_id, listed("ES", "20240621", "ES", 2));
                reply.contract_data_end(r.request_id);
            } else if (r.field(4) == "FUT") {
                reply.error(r.request_id, 200, "No security definition has been found for the request");
            } else if (r.field(3) == "INDU" && r.field(9) == "CME") {
                reply.error(r.request_id, 200, "No security definition has been found for the request");
            } else if (r.field(3) == "INDU" && r.field(9) == "CBOT" && dow_on_cbot) {
                ContractDetails indu;
                indu.contract = contract("INDU", "IND", "CBOT");
                indu.contract.con_id = 1935181;
                reply.contract_data(r.request_id, indu);
                reply.contract_data_end(r.request_id);
            } else {
                reply.contract_data_end(r.request_id);
            }
        });
    }

    // Each connection under a client id of its own: the fake, like TWS, refuses one in use.
    std::shared_ptr<Connection> connect()
    {
        tws::Options options;
        options.connect_timeout = 3s;
        auto connecting = tws::Client::connect(runtime::workers(), tws.address(), m_next_client_id++, options);
        auto connected = runtime::block_on(std::move(connecting));
        EXPECT_TRUE(connected) << connected.error();
        return connected ? std::make_shared<Connection>(std::move(*connected)) : nullptr;
    }
    std::expected<Contract, std::string> resolve(const std::shared_ptr<Connection>& client, std::string symbol)
    {
        return runtime::block_on(resolve_contract(client, std::move(symbol), &pinned_clock));
    }
    std::vector<std::string> asked()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_asked, {});
    }
    ContractCache cache(const std::shared_ptr<Connection>& client)
    {
        auto locked = client->contracts.try_lock();
        EXPECT_TRUE(locked);
        return **locked;
    }

    FakeTws tws;
    std::atomic<bool> es_answers { true };
    std::atomic<bool> dow_on_cbot { true };

private:
    int m_next_client_id = 21;
    std::mutex m_mutex;
    std::vector<std::string> m_asked;
};

TEST_F(ResolveContract, AFutureIsAskedForOncePerConnection)
{
    std::shared_ptr<Connection> client = connect();
    auto first = resolve(client, "ES");
    ASSERT_TRUE(first) << first.error();
    // On the 12th the March contract (last trade on the 20th) has rolled.
    EXPECT_EQ(first->con_id, 2);
    EXPECT_EQ(first->local_symbol, "ES2");
    EXPECT_EQ(first->multiplier, "50");
    auto second = resolve(client, "ES");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(asked(), (std::vector<std::string> { "ES@CME:FUT" }));

    // The choice is kept for the life of the connection, past the next roll date too.
    pinned_clock.set_ms(common::et_to_unix(common::Date(2024, 6, 20), 10, 0) * 1000);
    EXPECT_EQ(resolve(client, "ES")->con_id, 2);

    // A new connection has an empty cache and chooses again, by its own date.
    pinned_clock.set_ms(common::et_to_unix(common::Date(2024, 3, 11), 10, 0) * 1000);
    std::shared_ptr<Connection> renewed = connect();
    auto chosen_again = resolve(renewed, "ES");
    ASSERT_TRUE(chosen_again) << chosen_again.error();
    EXPECT_EQ(chosen_again->con_id, 1);
    EXPECT_EQ(asked(), (std::vector<std::string> { "ES@CME:FUT" }));
}

TEST_F(ResolveContract, FailuresAreTextsAndNotCached)
{
    std::shared_ptr<Connection> client = connect();
    es_answers = false;
    auto refused = resolve(client, "ES");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("IBKR contract for ES: ")) << refused.error();
    EXPECT_NE(refused.error().find("No security definition"), std::string::npos) << refused.error();

    auto none = resolve(client, "NQ");
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with("IBKR contract for NQ: ")) << none.error();

    es_answers = true;
    auto later = resolve(client, "ES");
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(asked(), (std::vector<std::string> { "ES@CME:FUT", "NQ@CME:FUT", "ES@CME:FUT" }));
}

TEST_F(ResolveContract, DowJonesFamilyTriesThreeExchanges)
{
    std::shared_ptr<Connection> client = connect();
    // CME answers with an error, CBOT with the index: no failure, and NYSE is not asked.
    auto dow = resolve(client, "DOW");
    ASSERT_TRUE(dow) << dow.error();
    EXPECT_EQ(dow->con_id, 1935181);
    EXPECT_EQ(dow->exchange, "CBOT");
    EXPECT_EQ(asked(), (std::vector<std::string> { "INDU@CME:IND", "INDU@CBOT:IND" }));

    // DJIA has its own search and its own cache entry, holding the same INDU contract.
    auto djia = resolve(client, "DJIA");
    ASSERT_TRUE(djia);
    EXPECT_EQ(*djia, *dow);
    EXPECT_EQ(asked(), (std::vector<std::string> { "INDU@CME:IND", "INDU@CBOT:IND" }));
    ContractCache cached = cache(client);
    EXPECT_EQ(cached.size(), 2u);
    EXPECT_EQ(cached.at("DOW"), *dow);
    EXPECT_EQ(cached.at("DJIA"), *dow);

    // Nowhere: an error, then two empty answers.
    dow_on_cbot = false;
    auto nowhere = resolve(client, "DJI");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), "IBKR has no Dow Jones index (INDU) for DJI");
    EXPECT_EQ(asked(), (std::vector<std::string> { "INDU@CME:IND", "INDU@CBOT:IND", "INDU@NYSE:IND" }));
    EXPECT_FALSE(cache(client).contains("DJI"));
}

TEST_F(ResolveContract, FixedContractsAskNothingAndAreCachedUnderTheSymbol)
{
    std::shared_ptr<Connection> client = connect();
    auto vold = resolve(client, "VOLD-NYSE");
    ASSERT_TRUE(vold);
    EXPECT_EQ(*vold, contract("VOL-NYSE", "IND", "NYSE"));
    // A stock TWS does not know still resolves; the error shows when it is used.
    auto unknown = resolve(client, "ZZZZQ");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, contract("ZZZZQ", "STK", "SMART"));
    EXPECT_TRUE(asked().empty());
    ContractCache cached = cache(client);
    EXPECT_EQ(cached.at("VOLD-NYSE"), *vold);
    EXPECT_EQ(cached.at("ZZZZQ"), *unknown);
}

} // namespace
} // namespace pemola::market
