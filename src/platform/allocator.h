#pragma once
// How the C library's allocator gives memory back to the system.

namespace pemola::platform {

// Keeps the allocator's size from which a block gets a mapping of its own (given back when the
// block is freed) at its starting value. Left to itself, glibc raises that size to the largest
// such block freed so far, up to 32 MiB, and from then on large blocks come from the per-thread
// heaps, which keep the space after the block is freed. Broker replies with their bars, and the
// answers built from them, are such blocks, made every minute on whichever worker runs the task:
// each worker's heap grew to the largest it had held, and with live charts on the broker the
// process grew for hours. Call before other threads start.
void keep_allocator_thresholds();

} // namespace pemola::platform
