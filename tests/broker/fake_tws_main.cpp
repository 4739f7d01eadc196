// The scripted fake TWS as a program of its own, for tests that start the real application: it
// listens on a loopback port (a free one, or the one given as its only argument), prints that port
// on a line of its own, and serves until its standard input closes (or it is killed). Commands on
// standard input make it drop, go away, come back, freeze and thaw, and PEMOLA_FAKE_TWS_PACING
// makes it pace historical requests as TWS does (fake_tws_control.h).

#include "fake_tws_control.h"
#include "tws/fake/fake_tws.h"

#include <cstdio>

int main(int argc, char** argv)
{
    auto const port = pemola::tws::fake::port_argument(argc, argv);
    if (!port) {
        std::fprintf(stderr, "usage: %s [port]\n", argv[0]);
        return 2;
    }
    pemola::tws::fake::FakeTws::Options options;
    options.listen_port = *port;
    pemola::tws::fake::FakeTws tws(options);
    pemola::tws::fake::apply_pacing_setting(tws);
    std::printf("%u\n", static_cast<unsigned>(tws.port()));
    std::fflush(stdout);
    pemola::tws::fake::serve_commands(tws);
    return 0;
}
