#pragma once
// The process-wide flag that marks the application as ending: set once (window close, exit request,
// update hand-over), never cleared. Once it is set no more events go to the windows. Plain atomic
// loads and stores; nothing is published together with it.

#include <atomic>

namespace pemola::common {

extern std::atomic<bool> exiting;

inline bool is_exiting() { return exiting.load(std::memory_order_relaxed); }
inline void set_exiting() { exiting.store(true, std::memory_order_relaxed); }

} // namespace pemola::common
