// The real application with a tick flood for the page benchmark (page_ticks.mjs): it runs exactly
// like pemola-chart and, besides, watches for a request file named by $PEMOLA_TICK_FLOOD. The
// request "channel N" puts N ticks of the symbol BENCH on the tick channel at once, as relays would,
// so they reach the page through the tick forwarder; "direct N" hands N ticks straight to the
// event sink, the forwarder's own last step, as the baseline. t counts 0..N-1 so the page can
// check that none was lost. Not part of the product.

#include "app/app.h"
#include "app/start.h"
#include "events/events.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

pemola::common::Tick bench_tick(int i)
{
    return { "BENCH", i, 100.0 + (i % 40) * 0.25, double(1 + i % 9), std::int8_t(i % 3 - 1) };
}

void serve_floods(std::filesystem::path request_file)
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(request_file);
        std::string mode;
        int count = 0;
        if (!(in >> mode >> count))
            continue;
        in.close();
        std::filesystem::remove(request_file);
        if (mode == "channel") {
            const auto& ticks = pemola::app::app_state().ticks;
            for (int i = 0; i < count; ++i)
                ticks.send(bench_tick(i));
        } else if (mode == "direct") {
            for (int i = 0; i < count; ++i)
                pemola::events::emit_tick(bench_tick(i));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* request_file = std::getenv("PEMOLA_TICK_FLOOD"))
        std::thread(serve_floods, std::filesystem::path(request_file)).detach();
    pemola::app::run(std::vector<std::string>(argv, argv + argc));
}
