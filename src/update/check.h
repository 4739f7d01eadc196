#pragma once
// The update check: an updater built anew for every check asks its endpoints in order for the
// release manifest and decides whether the release is newer than the running application.
//
// An endpoint may hold the variables {{current_version}}, {{target}}, {{arch}} and
// {{bundle_type}}, plain or percent-encoded ("%7B%7Barch%7D%7D", as a URL path stores braces).
// Per endpoint: no response is remembered as the last failure and the next endpoint asked; a
// status outside 200-299 just moves on; 204 means no update; a success body that is not JSON ends
// the check; a JSON document that is not a manifest is remembered and the next one asked; the
// first manifest ends the loop.

#include "update/manifest.h"
#include "update/release.h"
#include "update/update_error.h"

#include <asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pemola::update {

struct Updater {
    UpdaterSettings settings;
    UpdaterContext context;
    std::string os_word;     // "linux" here; "{{target}}" and the platform keys
    std::string arch_word;   // "x86_64"
    std::string bundle_type; // how the running build was packaged: "deb", "appimage", ..., else "unknown"
    std::filesystem::path executable;
};

// Fails with NoEndpoints when the settings hold none, and with an I/O failure or NoInstallFolder
// when the running executable's path or its folder cannot be found.
std::expected<Updater, UpdateError> build_updater(UpdaterSettings const& settings, UpdaterContext const& context);

// The URL text of an endpoint with its variables filled in.
std::string filled_endpoint(Updater const& updater, Url const& endpoint);

// The manifest keys a per-platform manifest is searched under, best first:
// "{os}-{arch}-{bundle}" when the bundle type is known, then "{os}-{arch}".
std::vector<std::string> platform_keys(Updater const& updater);

// The end of a check, after the endpoints: the last failure kept, else NoRelease when no manifest
// came, else no update when the release is not newer (or, with downgrades allowed, the same), else
// the release with this build's package: the single form's, or the first platform key found.
std::expected<std::optional<AvailableUpdate>, UpdateError> decide_update(
    Updater const& updater, std::optional<UpdateManifest> release, std::optional<UpdateError> last_failure);

// No update (std::nullopt), a newer release, or the failure.
asio::awaitable<std::expected<std::optional<AvailableUpdate>, UpdateError>> check_for_update(Updater const& updater);

} // namespace pemola::update
