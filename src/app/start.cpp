#include "app/start.h"

#include <cstdlib>

namespace pemola::app {

void run() { std::exit(0); }

} // namespace pemola::app
