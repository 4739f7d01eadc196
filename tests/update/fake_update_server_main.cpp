// An update server for the smoke tests of the real application: it offers release 2.0.0, signed
// with a key pair made here, and prints one JSON line with what the application must be given to
// reach and trust it: {"endpoint":"https://127.0.0.1:{port}/updates/pemola-chart/latest.json",
// "pubkey":"...","certificate":"/tmp/.../certificate.pem"}, and the key and certificate a test may
// serve under ("serverKey", "serverCertificate"). It serves until its standard input closes.
//   pemola-fake-update-server record RECORD_FILE   the package is an installer ("#!" script) that
//                                                  writes its path and arguments to RECORD_FILE
//   pemola-fake-update-server foreign              the package is an "MZ" installer, which this
//                                                  system cannot start
//   pemola-fake-update-server status CODE          the package request is answered with CODE
//   pemola-fake-update-server altered              the package served is not the one signed
// A line "offer VERSION" on its standard input makes the manifest announce VERSION, written as given,
// with the package signed for it; the server answers "offering VERSION" once it does.

#include "common/json_writer.h"
#include "update/handover_support.h"
#include "update/https_server.h"
#include "update/signer.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

using namespace pemola;
using namespace pemola::update::testing;

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    std::string package;
    int package_status = 200;
    if (mode == "record" && argc > 2) {
        package = recording_installer(argv[2]);
    } else if (mode == "foreign" || mode == "altered") {
        package = "MZ an installer for another system";
    } else if (mode == "status" && argc > 2) {
        package = "MZ an installer for another system";
        package_status = std::atoi(argv[2]);
    } else {
        std::fprintf(stderr, "usage: %s record RECORD_FILE | foreign | status CODE | altered\n", argv[0]);
        return 2;
    }

    HttpsServer server;
    KeyPair key;
    std::string const signed_package = package;
    auto offer = [&](std::string const& version) {
        std::string signature = key.sign_release(bytes(signed_package), version);
        common::JsonWriter manifest;
        manifest.begin_object()
            .field("version", version)
            .field("notes", "Faster charts.\n<b>Not bold</b>")
            .field("pub_date", "2024-05-01T12:00:00Z")
            .key("platforms")
            .begin_object()
            .key("linux-x86_64")
            .begin_object()
            .field("url", server.url("/pemola-chart-2.0.0-installer"))
            .field("signature", signature)
            .end_object()
            .end_object()
            .end_object();
        server.on("/updates/pemola-chart/latest.json", Reply { .body = manifest.text() });
    };
    offer("2.0.0");
    if (mode == "altered")
        package.back() ^= 1;
    server.on("/pemola-chart-2.0.0-installer", Reply { .status = package_status, .body = package });

    common::JsonWriter ready;
    ready.begin_object()
        .field("endpoint", server.url("/updates/pemola-chart/latest.json"))
        .field("pubkey", key.public_key())
        .field("certificate", server.certificate_file().string())
        .field("serverKey", server.key_file().string())
        .field("serverCertificate", server.server_certificate_file().string())
        .end_object();
    std::cout << ready.text() << std::endl;

    // Serves until the test closes our standard input.
    constexpr std::string_view offer_command = "offer ";
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.starts_with(offer_command))
            continue;
        std::string version = line.substr(offer_command.size());
        offer(version);
        std::cout << "offering " << version << std::endl;
    }
    return 0;
}
