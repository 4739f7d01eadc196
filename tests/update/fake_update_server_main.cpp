// An update server for the smoke tests of the real application: it offers release 2.0.0, signed
// with a key pair made here, and prints one JSON line with what the application must be given to
// reach and trust it: {"endpoint":"https://127.0.0.1:{port}/updates/pemola-chart/latest.json",
// "pubkey":"...","certificate":"/tmp/.../certificate.pem"}. It serves until its standard input
// closes.
//   pemola-fake-update-server record RECORD_FILE   the package is an installer ("#!" script) that
//                                                  writes its path and arguments to RECORD_FILE
//   pemola-fake-update-server foreign              the package is an "MZ" installer, which this
//                                                  system cannot start

#include "common/json_writer.h"
#include "update/handover_support.h"
#include "update/https_server.h"
#include "update/signer.h"

#include <cstdio>
#include <iostream>
#include <string>

using namespace pemola;
using namespace pemola::update::testing;

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    std::string package;
    if (mode == "record" && argc > 2) {
        package = recording_installer(argv[2]);
    } else if (mode == "foreign") {
        package = "MZ an installer for another system";
    } else {
        std::fprintf(stderr, "usage: %s record RECORD_FILE | foreign\n", argv[0]);
        return 2;
    }

    HttpsServer server;
    KeyPair key;
    std::string signature = key.sign_release(bytes(package), "2.0.0");
    common::JsonWriter manifest;
    manifest.begin_object()
        .field("version", "2.0.0")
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
    server.on("/pemola-chart-2.0.0-installer", Reply { .body = package });

    common::JsonWriter ready;
    ready.begin_object()
        .field("endpoint", server.url("/updates/pemola-chart/latest.json"))
        .field("pubkey", key.public_key())
        .field("certificate", server.certificate_file().string())
        .end_object();
    std::cout << ready.text() << std::endl;

    // Serves until the test closes our standard input.
    for (std::string line; std::getline(std::cin, line);) { }
    return 0;
}
