#pragma once
// The updater's records: its settings, fixed when the application starts; what the application
// gives every updater it builds; and the release a check found, which carries everything the
// download and the hand-over to the installer need.

#include "update/date_time.h"
#include "update/http.h"
#include "update/url.h"
#include "update/version.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pemola::update {

// How the installer runs: with its own window and questions, silently, or showing progress only.
enum class InstallMode { BasicUi, Quiet, Passive };

struct UpdaterSettings {
    std::vector<Url> endpoints; // asked in order
    std::string pubkey;         // base64 of the two-line public-key file every package must verify against
    InstallMode install_mode = InstallMode::Passive;
    std::vector<std::string> installer_args;
    bool require_signed_version = false; // a signature must name the version it was signed for
    bool allow_downgrades = false;       // any other version counts as newer
};

// The settings from the build's configuration: every endpoint must be an absolute https URL.
// Failure texts: "invalid value: string \"x\", expected a string representing an URL" and
// "The configured updater endpoint must use a secure protocol like `https`.".
std::expected<UpdaterSettings, std::string> read_updater_settings(
    std::vector<std::string> const& endpoints, std::string pubkey);

// The settings of this build: the endpoint and public key it was configured with.
std::expected<UpdaterSettings, std::string> configured_updater_settings();

// What the application gives every updater it builds.
struct UpdaterContext {
    std::string app_name;                  // "Pemola Chart": names the installer's folder and file
    Version current_version;               // the running application's
    std::vector<std::string> process_args; // as the process was started, program path first
    std::function<void()> before_exit;     // the application's clean-up, just before the installer starts
    // Adjusts the HTTP clients of the check and the download. The application sets none; tests
    // trust their own certificate and shorten time-outs with it.
    ClientHook configure_client;
};

struct AvailableUpdate {
    std::string version;         // the release's, written back from its parsed form
    std::string current_version; // the running application's
    std::optional<DateTime> date;
    std::optional<std::string> body; // the release notes exactly as sent
    Url download_url;
    std::string signature; // base64 of the signature file, exactly as sent
    std::string target;    // the operating-system word, as put into the request URL
    UpdaterSettings settings;
    std::string app_name;
    std::vector<std::string> process_args;
    ClientHook configure_client;
    std::function<void()> before_exit;
    std::filesystem::path extract_path; // the folder of the running executable
};

} // namespace pemola::update
