#pragma once
// The self-update commands: the updater's settings and context, read once when the application
// starts, and the bodies of update_check and update_install plugged into the dispatcher's table.

#include "app/managed.h"

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace pemola::app {

// The build's updater settings and the context every updater gets (product name, version, the
// process's arguments). Only while the test driver is active (PEMOLA_TEST_DRIVER is set), the
// variable PEMOLA_TEST_UPDATER may name a local test server instead: a JSON object with "endpoint"
// (an https address on this machine), "pubkey" and "certificate" (a PEM file to trust). A failure
// stops the start.
std::expected<Facilities, std::string> updater_facilities(std::vector<std::string> startup_args);

// Ends the event loop and starts the executable again with these arguments.
using Restart = std::function<void(std::vector<std::string> args)>;

void register_update_commands(Restart restart);

} // namespace pemola::app
