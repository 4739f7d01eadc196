#pragma once
// Extracting a ZIP package from memory into the hand-over folder with libzip. Every entry is
// checked before anything is written: a name that is absolute, holds a backslash or a ".."
// segment, an entry that is a link or anything but a file or folder, an encrypted entry, and an
// archive past the entry or size caps refuse the whole archive. Files are created new, never
// through a link; folders and files are private to this user (executables 0700, others 0600).
//
// Failure texts: "invalid Zip archive: {reason}" or "unsupported Zip archive: {reason}"; a file
// that cannot be written gives the system's text with its path.

#include "update/update_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

namespace pemola::update {

std::expected<void, UpdateError> extract_archive(
    std::span<std::uint8_t const> archive, std::filesystem::path const& folder);

} // namespace pemola::update
