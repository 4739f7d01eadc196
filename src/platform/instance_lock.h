#pragma once
// One running copy of the application per data folder: the copy that holds the lock file's lock is
// the one that uses the folder's page storage.

#include <filesystem>

namespace pemola::platform {

enum class InstanceLock {
    taken,          // this process holds it until it ends
    held_elsewhere, // another running process holds it
    unavailable,    // the file cannot be opened or locked at all (a read-only folder, say)
};

// Takes the exclusive lock of `lock_file`, creating the file (not its folder), without waiting.
// Once taken, the lock lasts as long as this process and is never handed to a program it starts;
// the kernel lets it go when the process ends, however it ends.
InstanceLock lock_instance(const std::filesystem::path& lock_file);

} // namespace pemola::platform
