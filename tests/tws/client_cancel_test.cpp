// A caller that gives up on a one-shot request (its task aborted, which cancels the wait): the
// request ends at once, TWS is told to stop where it has a cancel message, and the connection
// goes on.

#include "client_harness.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

namespace pemola::tws::testing {
namespace {

using fake::FakeTws;
using fake::Reply;
using fake::Request;
namespace request = fake::request;

using ListOutcome = std::expected<std::size_t, std::string>;

template <class T>
asio::awaitable<ListOutcome> count_of(asio::awaitable<std::expected<std::vector<T>, std::string>> call)
{
    auto answer = co_await std::move(call);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return answer->size();
}

struct CancelCase {
    const char* name;
    int message_id;
    std::function<asio::awaitable<ListOutcome>(Client&)> call;
    // The message TWS gets to stop the request, when it has one.
    std::optional<int> cancel_message;
};

TEST(ClientRequestCancel, AWaitGivenUpEndsItsRequestAndTheConnectionGoesOn)
{
    const CancelCase cases[] = {
        { "historical bars: TWS is told to stop sending them", request::historical_data,
            [](Client& client) {
                HistoricalBarsRequest req;
                req.contract = es_future();
                req.bar_size = "1 min";
                return count_of(client.historical_bars(req));
            },
            request::cancel_historical_data },
        { "contract details: no cancel message exists; the late answer is dropped", request::contract_data,
            [](Client& client) { return count_of(client.contract_details(es_future())); }, std::nullopt },
        { "executions: no cancel message exists; the late answer is dropped", request::executions,
            [](Client& client) { return count_of(client.executions()); }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTws tws;
        ClientHarness harness;
        auto client = harness.connected(tws);

        auto strand = asio::make_strand(harness.executor());
        asio::cancellation_signal signal;
        auto outcome =
            asio::co_spawn(strand, c.call(*client), asio::bind_cancellation_slot(signal.slot(), asio::use_future));
        ASSERT_TRUE(tws.wait_for_requests(c.message_id));
        asio::post(strand, [&signal] { signal.emit(asio::cancellation_type::terminal); });
        ASSERT_EQ(outcome.wait_for(pemola::testing::patience), std::future_status::ready);
        ListOutcome ended = outcome.get();
        ASSERT_FALSE(ended);
        EXPECT_EQ(ended.error(), "request cancelled");

        auto const id = tws.requests(c.message_id).at(0).request_id;
        if (c.cancel_message) {
            ASSERT_TRUE(tws.wait_for_requests(*c.cancel_message));
            EXPECT_EQ(tws.requests(*c.cancel_message).at(0).request_id, id);
        }

        // A late answer to the given-up request finds nothing; the next request gets its own answer.
        auto reply = tws.latest();
        reply.contract_data_end(id);
        reply.execution_end(id);
        reply.historical_data(id, { HistoricalBar { "1704205800", 1, 1, 1, 1, 1, 1, 1 } });
        tws.on(request::contract_data, [](Request const& r, Reply& reply) { reply.contract_data_end(r.request_id); });
        auto const again = harness.run(client->contract_details(es_future()));
        ASSERT_TRUE(again) << again.error();
        EXPECT_TRUE(again->empty());
        EXPECT_TRUE(client->is_connected());
        if (!c.cancel_message) {
            EXPECT_TRUE(tws.requests(request::cancel_historical_data).empty());
        }
    }
}

} // namespace
} // namespace pemola::tws::testing
