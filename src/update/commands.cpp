/*
 * Runs the page's two update commands. update_check builds an updater, runs check_for_update and
 * swaps its result into Pending under the mutex. update_install waits on Pending's install lock,
 * copies the release out, downloads it and hands it to install_update on the blocking pool.
 * market_open_at and update_info_json shape what the check answers.
 */
#include "update/commands.h"

#include "common/eastern_time.h"
#include "common/json_writer.h"
#include "common/log.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "update/check.h"
#include "update/download.h"

#include <cctz/civil_time.h>

namespace pemola::update {
namespace {

// Minutes after midnight in Eastern time: 570 opens and 960 closes, so 15:59 (959) is open and
// 16:00 is not.
constexpr std::uint32_t market_open_minute = 9 * 60 + 30;
constexpr std::uint32_t market_close_minute = 16 * 60;

} // namespace

std::string update_info_json(UpdateInfo const& info)
{
    common::JsonWriter json;
    json.begin_object()
        .field("version", info.version)
        .field("notes", info.notes)
        .field("market_open", info.market_open)
        .end_object();
    return json.take();
}

bool market_open_at(std::int64_t unix_s)
{
    // Only Saturday and Sunday are excluded.
    auto weekday = cctz::get_weekday(common::et_date(unix_s));
    if (weekday == cctz::weekday::saturday || weekday == cctz::weekday::sunday)
        return false;
    std::uint32_t minute = common::et_minutes(unix_s);
    return minute >= market_open_minute && minute < market_close_minute;
}

asio::awaitable<std::expected<std::optional<UpdateInfo>, std::string>> update_check(
    UpdaterSettings const& settings, UpdaterContext const& context, Pending& pending)
{
    auto updater = build_updater(settings, context);
    if (!updater)
        co_return std::unexpected(updater.error().text());
    std::optional<AvailableUpdate> found;
    {
        auto check = check_for_update(*updater);
        auto checked = co_await std::move(check);
        // A failed check returns before Pending is touched, so a release found earlier stays
        // waiting.
        if (!checked)
            co_return std::unexpected(checked.error().text());
        found = std::move(*checked);
    }
    std::optional<UpdateInfo> info;
    if (found)
        info = UpdateInfo { found->version, found->body.value_or(""),
            market_open_at(runtime::system_wall_clock().now_s()) };
    {
        std::lock_guard lock(pending.mutex);
        // After the swap, found holds the previous release, which is dropped. A check that found
        // nothing clears Pending.
        std::swap(pending.update, found);
    }
    co_return info;
}

asio::awaitable<std::string> update_install(Pending& pending, Handover handover)
{
    // The lock is held until this coroutine ends, so a second install waits here for the first.
    auto waiting = pending.installing.lock();
    auto installing = co_await std::move(waiting);
    std::optional<AvailableUpdate> release;
    {
        std::lock_guard lock(pending.mutex);
        // A copy taken under the mutex, so a check running meanwhile can replace Pending without
        // touching this install.
        release = pending.update;
    }
    if (!release)
        co_return "There's no update waiting";
    auto download = download_update(*release);
    auto package = co_await std::move(download);
    if (!package)
        co_return package.error().text();

    handover.set_exiting();
    // The hand-over and the restart block: both run on the blocking pool, and neither comes back.
    auto handed_over = runtime::run_blocking([&] {
        UpdateError failure = install_update(*release, std::move(*package), handover.end_process);
        common::log("update", failure.text());
        handover.restart();
    });
    co_await std::move(handed_over);
    // Reached only if restart returns.
    co_return "the application did not restart";
}

} // namespace pemola::update
