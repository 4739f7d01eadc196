/*
 * Defines the shared exiting flag; it starts false until set_exiting.
 */
#include "common/exiting.h"

namespace pemola::common {

std::atomic<bool> exiting { false };

} // namespace pemola::common
