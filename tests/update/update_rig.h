#pragma once
// What the updater's tests against the local HTTPS server share: the server, a key pair, and an
// updater context that trusts the server's certificate and ignores proxies, with the time-outs a
// test may shorten.

#include "common/json_writer.h"
#include "update/check.h"
#include "update/https_server.h"
#include "update/signer.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace pemola::update::testing {

struct UpdateRig {
    explicit UpdateRig(Certificate certificate = Certificate::Trusted, Transport transport = Transport::Tls)
        : server(certificate, transport)
    {
    }

    HttpsServer server;
    KeyPair key;
    std::chrono::milliseconds total_timeout { 20'000 };
    std::chrono::seconds low_speed_time { 0 }; // when set, a shorter wait on a stalled transfer
    std::size_t max_body_bytes = 0;            // when set, a lower cap than the client's own
    std::vector<std::string> process_args { "/opt/pemola-chart/pemola-chart", "--profile", "a b" };

    UpdaterContext context(std::string_view running = "1.0.8") const
    {
        return UpdaterContext {
            .app_name = "Pemola Chart",
            .current_version = std::get<Version>(read_version(running)),
            .process_args = process_args,
            .configure_client =
                [this](ClientSettings settings) {
                    settings.ca_file = server.certificate_file();
                    settings.no_proxy = true;
                    settings.total_timeout = total_timeout;
                    if (low_speed_time.count() != 0)
                        settings.low_speed_time = low_speed_time;
                    if (max_body_bytes != 0)
                        settings.max_body_bytes = std::min(settings.max_body_bytes, max_body_bytes);
                    return settings;
                },
        };
    }

    UpdaterSettings settings(std::vector<std::string> const& endpoints) const
    {
        auto read = read_updater_settings(endpoints, key.public_key());
        if (!read)
            throw std::runtime_error(read.error());
        return *read;
    }

    // {"version": ..., "notes": ..., "platforms": {"linux-x86_64": {url of /package, signature}}}
    std::string manifest(std::string const& version, std::string const& signature, std::string const& notes = "") const
    {
        return R"({"version":")" + version + R"(","notes":)" + common::json_string(notes) +
            R"(,"pub_date":"2024-05-01T12:00:00Z",)"
            R"("platforms":{"linux-x86_64":{"url":")" +
            server.url("/package") + R"(","signature":")" + signature + R"("}}})";
    }
};

} // namespace pemola::update::testing
