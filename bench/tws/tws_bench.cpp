// Trades through one TWS connection on loopback, against the fake TWS:
//   - decode: framer and decoder over a canned burst of TICK_BY_TICK messages, as a ratio to
//     cutting the same bytes into fields;
//   - throughput: a burst of trades read by the client and taken by a consumer, as a ratio to a
//     bare socket reading the same burst on a second connection;
//   - latency: one trade at a time, from the send call to the consumer, and what the client adds
//     to a bare socket's latency for the same trade.

#include "tws/client.h"
#include "tws/fake/fake_tws.h"
#include "tws/framer.h"
#include "tws/message_writer.h"
#include "tws/messages.h"
#include "tws/requests.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace pemola::tws {
namespace {

using Clock = std::chrono::steady_clock;

// Trades per burst, used by the decode benchmarks and the throughput benchmark alike.
constexpr int burst_trades = 100'000;

// Each message has the layout that decode_message returns as TickByTickMessage in BM_DecodeTrades.
// The time steps by one per trade, the price cycles over 50 steps of 0.25 and the size over 1 to
// 7. For i = 51 that is 4700.50 and size 3.
std::string trade_burst(int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes += MessageWriter()
                     .integer(99)
                     .integer(7)
                     .integer(1)
                     .integer(1'700'000'000 + i)
                     .number(4700.25 + 0.25 * (i % 50))
                     .integer(1 + i % 7)
                     .integer(0)
                     .text("CME")
                     .text("")
                     .finish();
    }
    return bytes;
}

void BM_DecodeBaselineSplitFields(benchmark::State& state)
{
    auto const bytes = trade_burst(burst_trades);
    for (auto _ : state) {
        std::size_t fields = 0;
        // memchr returns null once no NUL is left, which ends the loop; the remaining length is
        // recomputed from the end each time.
        for (char const* p = bytes.data();
             (p = static_cast<char const*>(std::memchr(p, '\0', bytes.data() + bytes.size() - p)));) {
            ++fields;
            // Step past the NUL just found so the next search starts after it.
            ++p;
        }
        benchmark::DoNotOptimize(fields);
    }
    state.SetItemsProcessed(state.iterations() * burst_trades);
}
BENCHMARK(BM_DecodeBaselineSplitFields)->Unit(benchmark::kMillisecond);

void BM_DecodeTrades(benchmark::State& state)
{
    auto const bytes = trade_burst(burst_trades);
    for (auto _ : state) {
        // A new Framer each iteration, so no bytes carry over between runs.
        Framer framer;
        framer.feed(bytes);
        std::string_view payload;
        double sum = 0;
        while (framer.next(payload) == FrameStatus::Frame) {
            auto const message = decode_message(payload, 178);
            // std::get throws bad_variant_access if the payload decodes to any other message kind.
            sum += std::get<TickByTickMessage>(message).trade.price;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * burst_trades);
}
BENCHMARK(BM_DecodeTrades)->Unit(benchmark::kMillisecond);

// A second client of the fake that reads with a bare blocking socket: the baseline.
class BareReader {
public:
    explicit BareReader(fake::FakeTws const& tws) : m_socket(m_io)
    {
        // The fake's handler counts this as the next connection; the benchmarks look it up as
        // connection 2, after the rig's.
        m_socket.connect({ asio::ip::make_address("127.0.0.1"), tws.port() });
        m_socket.set_option(asio::ip::tcp::no_delay(true));
        write(encode_handshake());
        next_payload(); // the server's version and time
        write(encode_start_api(99));
        // Skip payloads until one whose first field is 9.
        while (!next_payload().starts_with(std::string_view("9\0", 2))) { }
        // The trade request reaches ClientRig's tick_by_tick handler, which records the reply
        // handle for this connection.
        write(encode_request_trades(1, Contract {}));
    }

    // Blocks until the next whole message is in; no decoding.
    std::string_view next_payload()
    {
        std::string_view payload;
        while (m_framer.next(payload) != FrameStatus::Frame) {
            // Read whatever the socket has, up to 64 KiB, into the framer's free space, and repeat
            // until a whole frame is in.
            auto room = m_framer.prepare(64 * 1024);
            m_framer.commit(m_socket.read_some(asio::buffer(room.data(), room.size())));
        }
        return payload;
    }

private:
    void write(std::string const& bytes) { asio::write(m_socket, asio::buffer(bytes)); }

    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    Framer m_framer;
};

// The client under test with a consumer that counts trades and notes when the last one came.
class ClientRig {
public:
    explicit ClientRig(fake::FakeTws& tws) : m_work(asio::make_work_guard(m_io))
    {
        // Registered before the client connects, so the client's own trade request is caught.
        tws.on(fake::request::tick_by_tick, [this](fake::Request const& r, fake::Reply& reply) {
            std::lock_guard lock(m_mutex);
            // emplace keeps the first request for a connection and ignores later ones.
            m_replies.emplace(r.connection, std::pair { r.request_id, reply });
        });
        for (int i = 0; i < 2; ++i) {
            // Two threads run the context; the work guard keeps run from returning while idle.
            m_threads.emplace_back([this] { m_io.run(); });
        }
        // Blocks until the connect and trade-request coroutines finish on the io threads.
        m_client = run(Client::connect(m_io.get_executor(), tws.address(), 1)).value();
        m_subscription = std::make_unique<Subscription<TradeTick>>(run(m_client->trades(Contract {})).value());
        // Spawned only after the subscription exists, since consume reads it at once.
        asio::co_spawn(m_io, consume(), [](std::exception_ptr error) {
            if (error) {
                std::fprintf(stderr, "consumer failed\n");
            }
        });
    }

    ~ClientRig()
    {
        // Shutdown must come while the io threads still run, since run waits on a future that only
        // they complete; stopping first would leave it waiting.
        run(m_client->shutdown());
        m_subscription.reset();
        m_work.reset();
        m_io.stop();
        for (auto& thread : m_threads) {
            thread.join();
        }
    }

    // The acquire load pairs with the release increment in consume, so a caller that sees the
    // count also sees the arrival time stored before it.
    std::int64_t received() const { return m_received.load(std::memory_order_acquire); }
    Clock::time_point last_arrival() const { return Clock::time_point(Clock::duration(m_last_arrival.load())); }

    // The fake's reply handle and request id for the connection that asked for trades.
    std::pair<std::int64_t, fake::Reply> reply_for(int connection)
    {
        // Spin, yielding, until the fake has recorded that connection's request.
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                if (auto it = m_replies.find(connection); it != m_replies.end()) {
                    return it->second;
                }
            }
            std::this_thread::yield();
        }
    }

private:
    template <class T> T run(asio::awaitable<T> task)
    {
        return asio::co_spawn(m_io, std::move(task), asio::use_future).get();
    }
    void run(asio::awaitable<void> task) { asio::co_spawn(m_io, std::move(task), asio::use_future).get(); }

    asio::awaitable<void> consume()
    {
        for (;;) {
            auto event = co_await m_subscription->next();
            if (!event) {
                co_return;
            }
            // The time is stored before the count rises, so a waiter that sees the count reads
            // this arrival or a later one.
            m_last_arrival.store(Clock::now().time_since_epoch().count());
            m_received.fetch_add(1, std::memory_order_release);
        }
    }

    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::vector<std::thread> m_threads;
    std::shared_ptr<Client> m_client;
    std::unique_ptr<Subscription<TradeTick>> m_subscription;
    std::atomic<std::int64_t> m_received { 0 };
    std::atomic<Clock::rep> m_last_arrival { 0 };
    std::mutex m_mutex;
    std::map<int, std::pair<std::int64_t, fake::Reply>> m_replies;
};

void wait_for(ClientRig const& rig, std::int64_t count)
{
    // Busy-wait, so the waiting thread stays awake instead of adding wake-up delay.
    while (rig.received() < count) {
        std::this_thread::yield();
    }
}

void BM_TradeThroughput(benchmark::State& state)
{
    fake::FakeTws tws;
    ClientRig rig(tws);
    auto [client_id, client_reply] = rig.reply_for(1);
    BareReader bare(tws);
    auto [bare_id, bare_reply] = rig.reply_for(2);

    double bare_s = 0;
    double client_s = 0;
    std::int64_t expected = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Zero gap: the fake sends the whole burst as fast as it can.
        bare_reply.stream_trades(bare_id, burst_trades, std::chrono::microseconds(0));
        for (int i = 0; i < burst_trades; ++i) {
            bare.next_payload();
        }
        // Bare time runs until the last payload has been framed.
        bare_s += std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        client_reply.stream_trades(client_id, burst_trades, std::chrono::microseconds(0));
        // The rig's count never resets, so the target grows by one burst each iteration.
        expected += burst_trades;
        wait_for(rig, expected);
        // Timing ends at the recorded last arrival, not when wait_for noticed it, so spin lag is
        // left out.
        auto const elapsed = std::chrono::duration<double>(rig.last_arrival() - start).count();
        client_s += elapsed;
        // Only the client's time is reported per iteration; the bare time feeds only the ratio.
        state.SetIterationTime(elapsed);
    }
    state.SetItemsProcessed(state.iterations() * burst_trades);
    // Above 1 means the client is slower; for example, 0.3 s against 0.2 s gives 1.5.
    state.counters["ratio_to_bare_socket"] = client_s / bare_s;
}
BENCHMARK(BM_TradeThroughput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TradeLatency(benchmark::State& state)
{
    fake::FakeTws tws;
    ClientRig rig(tws);
    auto [client_id, client_reply] = rig.reply_for(1);
    BareReader bare(tws);
    auto [bare_id, bare_reply] = rig.reply_for(2);
    TradeTick trade;
    trade.time_s = 1'700'000'000;
    trade.price = 4700.25;
    trade.size = 1;
    trade.exchange = "CME";

    double bare_us = 0;
    double client_us = 0;
    std::int64_t expected = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // The bare time covers the send call through the framing of the one payload.
        bare_reply.trade(bare_id, trade);
        bare.next_payload();
        bare_us += std::chrono::duration<double, std::micro>(Clock::now() - start).count();

        start = Clock::now();
        client_reply.trade(client_id, trade);
        // One more trade than before reaches the consumer.
        wait_for(rig, ++expected);
        auto const elapsed = std::chrono::duration<double>(rig.last_arrival() - start).count();
        client_us += elapsed * 1e6;
        state.SetIterationTime(elapsed);
    }
    auto const n = static_cast<double>(state.iterations());
    state.counters["bare_socket_us"] = bare_us / n;
    // For example, over 5000 iterations, 150000 µs against 100000 µs gives 10 µs added per trade.
    state.counters["added_us"] = (client_us - bare_us) / n;
    state.counters["ratio_to_bare_socket"] = client_us / bare_us;
}
BENCHMARK(BM_TradeLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5000);

} // namespace
} // namespace pemola::tws
