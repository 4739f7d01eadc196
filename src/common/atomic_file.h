#pragma once
// Files that hold the user's data (settings, bar cache) are replaced whole: the text goes to a
// temporary file in the same folder, is flushed to disk, and is renamed over the old file, so a
// crash leaves either the old file or the new one, never half of one.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace pemola::common {

// Replaces `path` with `text`. The folder must exist. On failure the old file is untouched, no
// temporary file is left behind, and the error is the system's.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& path, std::string_view text);

} // namespace pemola::common
