#pragma once

namespace pemola::app {

// Builds the application and runs its window event loop; never returns.
[[noreturn]] void run();

} // namespace pemola::app
