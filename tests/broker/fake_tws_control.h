#pragma once
// The fake TWS programs' standard input: one command a line, acknowledged with "ok {command}" on
// standard output once done, so a test knows when it has taken effect. They play what real TWS does
// on its nightly restart or when it hangs:
//   drop    close every connection, keep listening (a network blip)
//   away    close every connection and the port (TWS quits)
//   back    listen on the same port again
//   freeze  keep the sockets open and answer nothing
//   thaw    answer again
//   refused print "refused {n}": how many historical requests got a pacing violation so far
// Returns when standard input closes.
//
// PEMOLA_FAKE_TWS_PACING (apply_pacing_setting): "enforce" refuses historical requests that break
// TWS's pacing limits, as TWS does; a number N answers the next N historical requests with a
// pacing violation.

#include "tws/fake/fake_tws.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace pemola::tws::fake {

// The port given as the program's only argument, 0 (a free one) without one, nothing when the
// argument is not a port.
inline std::optional<std::uint16_t> port_argument(int argc, char** argv)
{
    if (argc < 2)
        return 0;
    std::uint16_t port = 0;
    char const* end = argv[1] + std::strlen(argv[1]);
    auto const [stop, error] = std::from_chars(argv[1], end, port);
    if (error != std::errc {} || stop != end)
        return std::nullopt;
    return port;
}

inline void apply_pacing_setting(FakeTws& tws)
{
    char const* pacing = std::getenv("PEMOLA_FAKE_TWS_PACING");
    if (!pacing || !*pacing)
        return;
    int failures = 0;
    char const* end = pacing + std::strlen(pacing);
    if (std::string_view(pacing) == "enforce")
        tws.enforce_history_pacing(true);
    else if (auto const [stop, error] = std::from_chars(pacing, end, failures); error == std::errc {} && stop == end)
        tws.fail_history_with_pacing(failures);
}

inline void serve_commands(FakeTws& tws)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "drop")
            tws.drop_connections();
        else if (line == "away")
            tws.go_away();
        else if (line == "back")
            tws.come_back();
        else if (line == "freeze")
            tws.set_frozen(true);
        else if (line == "thaw")
            tws.set_frozen(false);
        else if (line == "refused")
            std::printf("refused %d\n", tws.history_refused());
        else {
            std::printf("unknown command %s\n", line.c_str());
            std::fflush(stdout);
            continue;
        }
        std::printf("ok %s\n", line.c_str());
        std::fflush(stdout);
    }
}

} // namespace pemola::tws::fake
