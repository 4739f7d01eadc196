#pragma once
// An asynchronous mutex: waiters suspend their task instead of blocking a thread, and it may be held
// across waits. The lock goes to waiters in arrival order (FIFO): an unlock hands it straight to the
// first waiter, so try_lock never overtakes a queued task.
//
// An aborted task leaves the queue; if the lock was being handed to it at that very moment it gives
// the lock back at once. The lock is never leaked either way.
//
//     runtime::AsyncMutex<Settings> settings;
//     auto guard = co_await settings.lock();
//     guard->port = 7497;

#include <asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace pemola::runtime {

namespace detail {

class Waiter;

class MutexCore {
public:
    MutexCore() = default;
    MutexCore(const MutexCore&) = delete;
    MutexCore& operator=(const MutexCore&) = delete;

    bool try_lock();
    asio::awaitable<void> lock();
    void unlock();
    std::size_t waiting() const;

private:
    mutable std::mutex m_state;
    bool m_locked = false;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace detail

// The held lock; releases it when destroyed or on unlock(). Movable, not copyable; may be moved to
// and released on any thread. AsyncLock<T> also gives access to the guarded value.
template <class T = void> class AsyncLock {
public:
    AsyncLock(AsyncLock&& other) noexcept : m_core(std::exchange(other.m_core, nullptr)), m_value(other.m_value) { }
    AsyncLock& operator=(AsyncLock&& other) noexcept
    {
        if (this != &other) {
            unlock();
            m_core = std::exchange(other.m_core, nullptr);
            m_value = other.m_value;
        }
        return *this;
    }
    ~AsyncLock() { unlock(); }

    void unlock()
    {
        if (m_core)
            std::exchange(m_core, nullptr)->unlock();
    }
    bool owns_lock() const { return m_core != nullptr; }

    T& operator*() const requires(!std::is_void_v<T>) { return *m_value; }
    T* operator->() const requires(!std::is_void_v<T>) { return m_value; }

private:
    template <class> friend class AsyncMutex;
    AsyncLock(detail::MutexCore& core, T* value) : m_core(&core), m_value(value) { }

    detail::MutexCore* m_core;
    T* m_value;
};

template <> class AsyncLock<void> {
public:
    AsyncLock(AsyncLock&& other) noexcept : m_core(std::exchange(other.m_core, nullptr)) { }
    AsyncLock& operator=(AsyncLock&& other) noexcept
    {
        if (this != &other) {
            unlock();
            m_core = std::exchange(other.m_core, nullptr);
        }
        return *this;
    }
    ~AsyncLock() { unlock(); }

    void unlock()
    {
        if (m_core)
            std::exchange(m_core, nullptr)->unlock();
    }
    bool owns_lock() const { return m_core != nullptr; }

private:
    template <class> friend class AsyncMutex;
    explicit AsyncLock(detail::MutexCore& core) : m_core(&core) { }

    detail::MutexCore* m_core;
};

// An asynchronous mutex around a value of type T (or around nothing, AsyncMutex<>).
template <class T = void> class AsyncMutex {
public:
    AsyncMutex() = default;
    explicit AsyncMutex(T value) : m_value(std::move(value)) { }

    asio::awaitable<AsyncLock<T>> lock()
    {
        co_await m_core.lock();
        co_return AsyncLock<T>(m_core, &m_value);
    }
    // Takes the lock only when it is free and nobody waits for it.
    std::optional<AsyncLock<T>> try_lock()
    {
        if (!m_core.try_lock())
            return std::nullopt;
        return AsyncLock<T>(m_core, &m_value);
    }
    // Number of tasks queued for the lock.
    std::size_t waiting() const { return m_core.waiting(); }

private:
    detail::MutexCore m_core;
    T m_value {};
};

template <> class AsyncMutex<void> {
public:
    asio::awaitable<AsyncLock<>> lock()
    {
        co_await m_core.lock();
        co_return AsyncLock<>(m_core);
    }
    std::optional<AsyncLock<>> try_lock()
    {
        if (!m_core.try_lock())
            return std::nullopt;
        return AsyncLock<>(m_core);
    }
    std::size_t waiting() const { return m_core.waiting(); }

private:
    detail::MutexCore m_core;
};

} // namespace pemola::runtime
