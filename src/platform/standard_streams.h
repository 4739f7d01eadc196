#pragma once
// The process's standard input, output and error as the rest of the program expects them.

namespace pemola::platform {

// Opens /dev/null in place of each of standard input, output and error that the process was
// started without. A closed one would be taken by the next file or connection the program opens,
// and whatever is then written to standard error (ours, or a library's) would land inside that
// file or connection. Call before anything else opens a file.
void open_missing_standard_streams();

} // namespace pemola::platform
