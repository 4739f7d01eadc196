#pragma once
// The bodies of the page's two update commands.
//
// update_check builds an updater, asks the update server and keeps what it found in Pending: the
// release (answered as UpdateInfo), or nothing (answered null). A failed check answers its text
// and leaves Pending as it was, so an update found earlier can still be installed.
//
// update_install downloads and verifies the release waiting in Pending, marks the application as
// exiting and hands the package to its installer; the process then ends. When the hand-over
// fails, "update: {text}" goes to standard error and the application restarts itself. Only a
// missing update or a failed download is ever answered. Installs run one at a time: one asked for
// while another is under way waits for that one's answer, and the process ends first when that
// one hands over.

#include "update/install.h"
#include "update/pending.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace pemola::update {

struct UpdateInfo {
    std::string version; // the offered release's
    std::string notes;   // "" when the release has none
    bool market_open = false;
};

// {"version":"1.2.0","notes":"...","market_open":false}
std::string update_info_json(UpdateInfo const& info);

// New York weekdays from 09:30:00 up to 15:59:59; holidays count as weekdays.
bool market_open_at(std::int64_t unix_s);

asio::awaitable<std::expected<std::optional<UpdateInfo>, std::string>> update_check(
    UpdaterSettings const& settings, UpdaterContext const& context, Pending& pending);

// What the application does around the installer.
struct Handover {
    std::function<void()> set_exiting;
    std::function<void()> restart; // starts the application anew and ends this process; never returns
    std::function<void()> end_process = end_process_now;
};

// Returns only with an error text: "There's no update waiting", or why the download failed.
asio::awaitable<std::string> update_install(Pending& pending, Handover handover);

} // namespace pemola::update
