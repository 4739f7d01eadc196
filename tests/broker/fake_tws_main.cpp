// The scripted fake TWS as a program of its own, for tests that start the real application: it
// listens on a loopback port (a free one, or the one given as its only argument), prints that port
// on a line of its own, and serves until its standard input closes (or it is killed). Commands on
// standard input make it drop, go away, come back, freeze and thaw (fake_tws_control.h).
//
// PEMOLA_FAKE_TWS_PACING: "enforce" refuses historical requests that break TWS's pacing limits, as
// TWS does; a number N answers the next N historical requests with a pacing violation.

#include "fake_tws_control.h"
#include "tws/fake/fake_tws.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

int main(int argc, char** argv)
{
    pemola::tws::fake::FakeTws::Options options;
    if (argc > 1) {
        char const* text = argv[1];
        char const* end = text + std::strlen(text);
        auto const [stop, error] = std::from_chars(text, end, options.listen_port);
        if (error != std::errc {} || stop != end) {
            std::fprintf(stderr, "usage: %s [port]\n", argv[0]);
            return 2;
        }
    }
    pemola::tws::fake::FakeTws tws(options);
    if (char const* pacing = std::getenv("PEMOLA_FAKE_TWS_PACING"); pacing && *pacing) {
        int failures = 0;
        char const* end = pacing + std::strlen(pacing);
        if (std::string_view(pacing) == "enforce")
            tws.enforce_history_pacing(true);
        else if (auto const [stop, error] = std::from_chars(pacing, end, failures);
                 error == std::errc {} && stop == end)
            tws.fail_history_with_pacing(failures);
    }
    std::printf("%u\n", static_cast<unsigned>(tws.port()));
    std::fflush(stdout);
    pemola::tws::fake::serve_commands(tws);
    return 0;
}
