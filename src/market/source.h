#pragma once
// Where prices come from: the simulated source or the broker, as the settings choose.

#include "common/connection_settings.h"
#include "runtime/async_mutex.h"

#include <asio/awaitable.hpp>

namespace pemola::market {

// Whether the simulated source is chosen: exactly "sim", nothing else.
bool is_sim(const common::Settings& settings);

// The same for the shared settings, read under their lock, which is released before the answer is
// used.
asio::awaitable<bool> is_sim(runtime::AsyncMutex<common::Settings>& settings);

} // namespace pemola::market
