#pragma once
// A connection to the scripted fake TWS, made on the runtime's workers and shared as the broker
// shares its own.

#include "market/connection.h"
#include "runtime/runtime.h"
#include "tws/client.h"
#include "tws/fake/fake_tws.h"

#include <asio/io_context.hpp>

#include <memory>
#include <stdexcept>

namespace pemola::testing {

// Throws, failing the test, when the fake cannot be reached.
inline std::shared_ptr<market::Connection> connect_to_fake(
    const tws::fake::FakeTws& tws, int client_id, const tws::Options& options = {}, market::HistoryPacing pacing = {})
{
    auto connecting = tws::Client::connect(runtime::workers(), tws.address(), client_id, options);
    auto connected = runtime::block_on(std::move(connecting));
    if (!connected)
        throw std::runtime_error("cannot connect to the fake TWS: " + connected.error());
    return std::make_shared<market::Connection>(std::move(*connected), pacing);
}

} // namespace pemola::testing
