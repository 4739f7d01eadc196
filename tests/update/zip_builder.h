#pragma once
// ZIP archives for the hand-over tests, written with libzip: files with their Unix modes or with the
// MS-DOS attributes that Windows tools write instead, folders, links, and names that try to leave
// the folder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pemola::update::testing {

struct ZipEntry {
    std::string name;    // a trailing '/' makes a folder
    std::string content; // a link's target for a link
    // None: the entry carries MS-DOS attributes (a plain file) and no Unix mode, as Windows tools write it.
    std::optional<std::uint32_t> unix_mode = 0100644;
};

std::vector<std::uint8_t> make_zip(std::vector<ZipEntry> const& entries);

} // namespace pemola::update::testing
