#pragma once
// The update found by the last check, kept for the install command.

#include <mutex>
#include <optional>
#include <string>

namespace pemola::update {

struct FoundUpdate {
    std::string version;
    std::string notes;
    std::string url;        // the signed package
    std::string signature;  // its detached signature, as the manifest gives it
};

// Held only for a copy or an assignment, never across a wait.
struct Pending {
    std::mutex mutex;
    std::optional<FoundUpdate> update;
};

// The updater's settings, fixed at build time.
struct UpdaterConfig {
    std::string endpoint;     // HTTPS address of the manifest
    std::string public_key;   // base64 of the signify-style public-key file
    std::string install_mode; // how the installer runs: "passive"
};

UpdaterConfig updater_config();

} // namespace pemola::update
