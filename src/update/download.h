#pragma once
// Fetching a release's package: one GET of its download URL (Accept: application/octet-stream),
// any status from 200 to 299 a success, the body collected whole in memory up to the package cap,
// then verified against the configured public key before it is handed back. Nothing is written to
// disk here.

#include "update/release.h"
#include "update/update_error.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <vector>

namespace pemola::update {

// The transfer runs on the blocking pool; the caller's task waits for it.
asio::awaitable<std::expected<std::vector<std::uint8_t>, UpdateError>> download_update(AvailableUpdate const& release);

} // namespace pemola::update
