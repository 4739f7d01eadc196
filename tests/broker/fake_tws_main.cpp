// The scripted fake TWS as a program of its own, for tests that start the real application: it
// listens on a free loopback port, prints that port on a line of its own, and serves until its
// standard input closes (or it is killed).

#include "tws/fake/fake_tws.h"

#include <cstdio>
#include <iostream>

int main()
{
    pemola::tws::fake::FakeTws tws;
    std::printf("%u\n", static_cast<unsigned>(tws.port()));
    std::fflush(stdout);
    while (std::cin.get() != std::char_traits<char>::eof()) { }
    return 0;
}
