#pragma once
// Calls joined while in flight: a call made while one with the same key is running waits for that
// one and answers its value, instead of doing the work again. Once the running call has ended, the
// next call with that key runs anew.
//
// When the running call's task is aborted before it has a value, the calls that joined it run the
// work themselves (one of them runs it, the others join that one).

#include "runtime/async_mutex.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace pemola::runtime {

template <class Value> class JoinedCalls {
public:
    using Call = std::function<asio::awaitable<Value>()>;

    asio::awaitable<Value> run(std::string key, Call call)
    {
        for (;;) {
            std::shared_ptr<Flight> flight;
            std::optional<AsyncLock<>> leading;
            {
                std::lock_guard lock(m_mutex);
                auto [it, fresh] = m_flights.try_emplace(key);
                if (fresh) {
                    it->second = std::make_shared<Flight>();
                    leading = it->second->done.try_lock();
                }
                flight = it->second;
                if (!fresh)
                    ++m_joined;
            }

            if (!leading) {
                auto waiting = flight->done.lock();
                std::optional<AsyncLock<>> finished;
                try {
                    finished.emplace(co_await std::move(waiting));
                } catch (...) {
                    left_waiting();
                    throw;
                }
                left_waiting();
                if (flight->value)
                    co_return *flight->value;
                continue; // its caller was stopped before it had a value
            }

            // Leaves the table before the joiners wake (the lock is released after the body),
            // however the call ends.
            struct Landing {
                JoinedCalls& calls;
                const std::string& key;
                AsyncLock<> held;
                ~Landing()
                {
                    std::lock_guard lock(calls.m_mutex);
                    calls.m_flights.erase(key);
                }
            } landing { *this, key, std::move(*leading) };

            auto running = call();
            Value value = co_await std::move(running);
            flight->value = value;
            co_return value;
        }
    }

    // Calls now waiting for another one with their key. For tests.
    std::size_t joined() const
    {
        std::lock_guard lock(m_mutex);
        return m_joined;
    }

private:
    struct Flight {
        AsyncMutex<> done; // held by the running call until it ends
        std::optional<Value> value;
    };

    void left_waiting()
    {
        std::lock_guard lock(m_mutex);
        --m_joined;
    }

    mutable std::mutex m_mutex; // never held across a wait
    std::unordered_map<std::string, std::shared_ptr<Flight>> m_flights;
    std::size_t m_joined = 0;
};

} // namespace pemola::runtime
