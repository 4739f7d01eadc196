#pragma once
// Files that hold the user's data (settings, bar cache) are replaced whole: the text goes to a
// temporary file in the same folder, is flushed to disk, and is renamed over the old file, so a
// crash leaves either the old file or the new one, never half of one.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace pemola::common {

// Who may read the new file: its owner alone, or whoever the process's umask lets, as with a file
// made by a plain open with mode 0666 (pictures that the user hands on).
enum class NewFileAccess { owner_only, as_umask_allows };

// Replaces `path` with `text`. The folder must exist. When `path` is a link, the file it leads to is
// replaced and the link stays. On failure the old file is untouched, no temporary file is left
// behind, and the error is the system's.
std::expected<void, std::error_code> replace_file(
    const std::filesystem::path& path, std::string_view text, NewFileAccess access = NewFileAccess::owner_only);

// Removes what a crash between the two steps of replace_file leaves behind in `folder`: regular
// files named like the temporary copy of a JSON file, ".{name}.json.tmp-XXXXXX" (six letters or
// digits), last written over an hour ago. Younger ones may be another running copy's writes in
// progress and stay. Errors are ignored; nothing else is touched.
void remove_stale_temporaries(const std::filesystem::path& folder);

} // namespace pemola::common
