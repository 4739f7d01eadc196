#pragma once

#include <string>
#include <vector>

namespace pemola::app {

// Builds the application and runs its window event loop; never returns. `startup_args` are the
// process's arguments, the program's path first.
[[noreturn]] void run(std::vector<std::string> startup_args);

} // namespace pemola::app
