#pragma once
// The update found by the last check, kept for the install command.

#include "update/release.h"

#include <mutex>
#include <optional>
#include <string>

namespace pemola::update {

// Held only to swap its content (a check) or to copy it (an install), never across a wait and
// never together with another lock.
struct Pending {
    std::mutex mutex;
    std::optional<AvailableUpdate> update;
};

// The updater's settings, fixed at build time.
struct UpdaterConfig {
    std::string endpoint;     // HTTPS address of the manifest
    std::string public_key;   // base64 of the signify-style public-key file
    std::string install_mode; // how the installer runs: "passive"
};

UpdaterConfig updater_config();

} // namespace pemola::update
