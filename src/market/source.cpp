/*
 * Says whether the settings choose the simulated source, either from a plain reference or by
 * briefly locking the shared settings.
 */
#include "market/source.h"

namespace pemola::market {

bool is_sim(const common::Settings& settings) { return settings.source == "sim"; }

asio::awaitable<bool> is_sim(runtime::AsyncMutex<common::Settings>& settings)
{
    auto locking = settings.lock();
    auto locked = co_await std::move(locking);
    co_return is_sim(*locked);
}

} // namespace pemola::market
