/*
 * Makes one connection attempt to TWS and turns the wire client's failure text into the text the
 * user sees. It also keeps the process-wide record of the last failed attempt, which is guarded by
 * a plain mutex held only for a copy or an assignment.
 */
#include "broker/connect.h"

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace pemola::broker {

namespace {

// std::tolower follows the current C locale, though the markers below are ASCII.
std::string lower_case(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts)
{
    return std::ranges::any_of(parts, [&](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

} // namespace

std::string tws_address(const common::Settings& settings) { return fmt::format("{}:{}", settings.host, settings.port); }

std::string connection_failure_text(std::string_view library_error, const common::Settings& settings)
{
    // Markers match as case-insensitive substrings and the refusal test runs first. "Connection
    // refused" gives the login wait, and a text holding both "refused" and "reset" also gives the
    // login wait.
    std::string lower = lower_case(library_error);
    // A closed API port: TWS is not running, or is still at its login. 10061 and 1225 are the
    // Windows numbers of a refused connection.
    if (contains_any(lower, { "10061", "1225", "refused" }))
        return std::string(login_wait_text);
    // TWS hung up during the handshake or said 326: another connection holds the client id.
    if (contains_any(lower, { "eof", "326", "reset" }))
        return fmt::format("Client ID {} {} on TWS. Close the other app or pick another ID.", settings.client_id,
            client_id_in_use_marker);
    // The library's text is shown in its original case, not lowercased.
    return fmt::format("Can't reach TWS at {}. Is it open and logged in, with its API turned on? ({})",
        tws_address(settings), library_error);
}

asio::awaitable<std::expected<std::shared_ptr<market::Connection>, std::string>> connect_tws(
    common::Settings settings, tws::Options options)
{
    // The new client runs on the executor of the coroutine that awaits this attempt.
    auto executor = co_await asio::this_coro::executor;
    std::string address = tws_address(settings);
    auto connecting = tws::Client::connect(executor, address, settings.client_id, options);
    auto connected = co_await std::move(connecting);
    if (!connected)
        co_return std::unexpected(connection_failure_text(connected.error(), settings));
    // On success the wire client moves into a new shared Connection.
    co_return std::make_shared<market::Connection>(std::move(*connected));
}

std::optional<LastFailure::Record> LastFailure::get() const
{
    std::lock_guard lock(m_mutex);
    return m_record;
}

void LastFailure::set(runtime::Clock::TimePoint time, std::string text)
{
    std::lock_guard lock(m_mutex);
    m_record = Record { time, std::move(text) };
}

void LastFailure::clear()
{
    std::lock_guard lock(m_mutex);
    m_record.reset();
}

LastFailure& last_failure()
{
    // A function-local static is built on first use, its initialisation is thread-safe, and it
    // lasts until the process ends.
    static LastFailure record;
    return record;
}

} // namespace pemola::broker
