#pragma once
// The fake TWS programs' standard input: one command a line, acknowledged with "ok {command}" on
// standard output once done, so a test knows when it has taken effect. They play what real TWS does
// on its nightly restart or when it hangs:
//   drop    close every connection, keep listening (a network blip)
//   away    close every connection and the port (TWS quits)
//   back    listen on the same port again
//   freeze  keep the sockets open and answer nothing
//   thaw    answer again
// Returns when standard input closes.

#include "tws/fake/fake_tws.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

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
