#pragma once
// The `history` and `cached` commands, and what the history, levels and fills commands need from
// the application: the bar-cache folder, the source choice, the shared broker connection and the
// wall clock. The application layer fills CommandEnv from its App record.

#include "history/fetch_history.h"
#include "runtime/joined_calls.h"

#include <asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace pemola::history {

// A command's answer: compact JSON text, or the error text.
using JsonResult = std::expected<std::string, std::string>;

struct CommandEnv {
    std::filesystem::path bars_dir;
    // Whether the simulated source is chosen (reads the settings under their lock).
    std::function<asio::awaitable<bool>()> is_sim;
    // The shared broker connection, connecting when there is none; the failure text otherwise.
    std::function<asio::awaitable<std::expected<std::shared_ptr<market::Connection>, std::string>>()> ensure_connection;
    const runtime::WallClock* wall_clock = &runtime::system_wall_clock();
};

// What every history, levels and fills command starts with: the symbol cleaned (its failure is the
// command's reply) and the source the settings choose.
struct CommandSymbol {
    std::string symbol;
    bool sim = false;
};
asio::awaitable<std::expected<CommandSymbol, std::string>> symbol_and_source(CommandEnv env, std::string raw_symbol);

// The bars of a symbol and timeframe code for the chosen source, as a JSON array. With the broker,
// the minute and longer timeframes ask only for the days the bar cache lacks, merge the answer into
// it and rewrite the file; a failed request answers its text and leaves the file as it was.
asio::awaitable<JsonResult> history_command(CommandEnv env, std::string symbol, std::string tf, Hours hours);

// The broker history calls in flight, by bar-cache folder, symbol, timeframe and session kind: a
// call made while an identical one runs answers that one's reply.
runtime::JoinedCalls<JsonResult>& broker_history_calls();

// The bars the cache file holds, as a JSON array, for painting before history answers. Empty with
// the simulated source, and for any text that is not one of the ten timeframe codes (no such text
// ever reaches a file name). With the simulated source it starts making the history the page asks
// for next, which the history call of the same symbol, timeframe and session kind then answers if
// it comes within three seconds.
asio::awaitable<JsonResult> cached_command(CommandEnv env, std::string symbol, std::string tf, Hours hours);

} // namespace pemola::history
