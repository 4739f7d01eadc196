#pragma once
// How many files the process may hold open at once.

namespace pemola::platform {

// Raises the soft limit on open files towards the hard one, up to open_files_wanted. Every window
// holds a few more files (its web view's connections and shared memory) and the web view ends the
// whole process when it cannot open one, so a low soft limit left by a shell or a service must not
// decide how many windows the user may open. A limit that cannot be raised stays as it is.
void raise_open_file_limit();

} // namespace pemola::platform
