#pragma once
// The updater's HTTP client over libcurl: one GET per call, a new client each time, nothing
// reused. Only http and https are spoken, also where a redirect points (up to 10 in a row); the
// server's certificate and host name are always checked. Every exchange has a connect time-out, an
// overall time-out, a floor on the transfer speed and a cap on the body, so a server that never
// answers, trickles or floods cannot hold the updater or fill the memory.
//
// http_get blocks its thread for the whole exchange: run it on the blocking pool.

#include "update/update_error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pemola::update {

struct ClientSettings {
    std::chrono::milliseconds connect_timeout { 0 };
    std::chrono::milliseconds total_timeout { 0 };
    // Below this many bytes a second for low_speed_time, the exchange is given up.
    std::size_t low_speed_bytes_per_s = 0;
    std::chrono::seconds low_speed_time { 0 };
    std::size_t max_body_bytes = 0;
    // Certificates to trust instead of the system's store (tests bring their own).
    std::optional<std::filesystem::path> ca_file;
    bool no_proxy = false; // when false, the usual proxy environment variables apply
};

using ClientHook = std::function<ClientSettings(ClientSettings)>;

// The manifest request: a small JSON document.
ClientSettings manifest_client_settings();
// The package request: a large download that must keep moving.
ClientSettings package_client_settings();

// Sent with every update request: names the updater and its version, in 27 characters.
inline constexpr char user_agent[] = "pemola-chart-updater/0.10.2";

struct HttpRequest {
    std::string url;
    std::string accept; // the Accept header's value
};

struct HttpResponse {
    long status = 0;
    std::vector<std::uint8_t> body; // empty when the body was not wanted
};

// Only 301, 302, 303, 307 and 308 with a Location are followed; another 3xx with one is final and
// its body is never read. `wants_body` is asked with the final status; when it says no, the
// exchange ends without reading the body. Failures: Builder (the URL is not http or https, or has
// no host), Request (no final response head), Redirect, Body (cut short, failed, or past the cap).
std::expected<HttpResponse, HttpFailure> http_get(
    HttpRequest const& request, ClientSettings const& settings, std::function<bool(long status)> const& wants_body);

} // namespace pemola::update
